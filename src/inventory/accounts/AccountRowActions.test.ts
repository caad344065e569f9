import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import type { GameAccount } from '../types'

const run = vi.fn()
vi.mock('./inventory-page', () => ({
  injectInventoryPage: () => ({
    actions: {
      run,
      primaryOf: () => ({ key: 'list', label: '上架' }),
      menuOf: () => [
        { key: 'reprice', label: '改价' },
        { key: 'void', label: '作废', destructive: true, disabled: true },
      ],
    },
  }),
}))

const { default: AccountRowActions } = await import('./AccountRowActions.vue')
const row = { id: 'a1', number: 'A001' } as GameAccount

afterEach(() => {
  run.mockReset()
  document.body.innerHTML = ''
})

describe('the action cell of an account row', () => {
  it('makes no menu until 更多 is clicked; the first click opens it and a chosen action runs for the row', async () => {
    const cell = mount(AccountRowActions, { props: { row }, attachTo: document.body })
    expect(document.body.querySelector('.el-dropdown-menu')).toBeNull()

    await cell.get('button[aria-label=更多操作]').trigger('click')
    await flushPromises()
    await vi.waitFor(() => expect(document.body.querySelectorAll('.el-dropdown-menu__item').length).toBe(2))
    await vi.waitFor(() => expect(document.body.querySelector('.el-dropdown__popper')?.getAttribute('aria-hidden')).toBe('false'))
    const items = [...document.body.querySelectorAll<HTMLElement>('.el-dropdown-menu__item')]
    expect(items.map((i) => i.textContent?.trim())).toEqual(['改价', '作废'])
    expect(items[1]!.getAttribute('aria-disabled')).toBe('true')

    items[0]!.click()
    await flushPromises()
    expect(run).toHaveBeenCalledWith(row, { key: 'reprice' })
    cell.unmount()
  })

  it('runs the primary action and 详情 without the menu', async () => {
    const cell = mount(AccountRowActions, { props: { row } })
    const buttons = cell.findAll('button')
    await buttons.find((b) => b.text() === '上架')!.trigger('click')
    await buttons.find((b) => b.text() === '详情')!.trigger('click')
    expect(run.mock.calls).toEqual([
      [row, { key: 'list', label: '上架' }],
      [row, { key: 'detail' }],
    ])
    expect(document.body.querySelector('.el-dropdown-menu')).toBeNull()
  })
})
