import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import type { GameAccount } from '../types'
import AccountSettleCell from './AccountSettleCell.vue'

afterEach(() => {
  document.body.innerHTML = ''
})

const row = {
  id: 'a1',
  recoverySettleStatus: '部分结算',
  recoveryOrder: { settlements: [{ id: 's1', amount: '120.00', by: 'u1', byName: '小王', at: '2026-03-02T08:00:00Z', notes: '首款' }] },
} as unknown as GameAccount

describe('the settlement cell', () => {
  it('makes the list on the first click of 结算记录 and shows it at once', async () => {
    const cell = mount(AccountSettleCell, { props: { row }, attachTo: document.body })
    expect(document.body.querySelector('.el-popover')).toBeNull()
    await cell.get('button').trigger('click')
    await flushPromises()
    const popper = () => document.body.querySelector('.el-popover')
    await vi.waitFor(() => expect(popper()?.getAttribute('aria-hidden')).toBe('false'))
    expect(popper()!.textContent).toContain('¥120.00 · 小王 · 2026-03-02')
    expect(popper()!.textContent).toContain('首款')
    cell.unmount()
  })

  it('offers no list without settlements', () => {
    const cell = mount(AccountSettleCell, { props: { row: { id: 'a2', recoverySettleStatus: '' } as unknown as GameAccount } })
    expect(cell.text()).toBe('待结算')
    expect(cell.find('button').exists()).toBe(false)
  })
})
