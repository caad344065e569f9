import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { computed, defineComponent, h, nextTick, ref } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { setNoticeSink, type Notice } from '@/core/api'
import { LAYOUT_CONTEXT, PAGE_CONTEXT, usePageTabsStore } from '@/core/shell/tabs'
import { confirm } from './confirm'
import { unsavedChangesGuard, useDeleteConfirm } from './guards'

const body = () => document.body
const button = (text: string) =>
  [...body().querySelectorAll<HTMLButtonElement>('.qc-confirm button')].find((b) => b.textContent?.trim() === text)
const dialogs = () => body().querySelectorAll('.qc-confirm').length

let notices: Notice[]
let prevSink: ReturnType<typeof setNoticeSink>
beforeEach(() => {
  notices = []
  prevSink = setNoticeSink((n) => notices.push(n))
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
})
afterEach(async () => {
  setNoticeSink(prevSink)
  vi.runAllTimers()
  vi.useRealTimers()
  document.body.innerHTML = ''
})

async function settle() {
  await flushPromises()
  await nextTick()
}

describe('confirm', () => {
  it('shows title, description and default texts, and runs onConfirm before closing', async () => {
    const onConfirm = vi.fn()
    confirm({ title: '停用门店？', description: '停用后不再同步', onConfirm })
    await settle()
    expect(body().textContent).toContain('停用门店？')
    expect(body().textContent).toContain('停用后不再同步')
    expect(body().querySelector('[data-tone="info"]')).not.toBeNull()
    expect(button('取消')).toBeDefined()
    button('确认')!.click()
    await settle()
    expect(onConfirm).toHaveBeenCalledOnce()
    vi.advanceTimersByTime(200)
    await settle()
    expect(dialogs()).toBe(0)
  })

  it('cannot be confirmed until the acknowledgement is ticked', async () => {
    const onConfirm = vi.fn()
    confirm({ title: '清空库存', acknowledgement: '我已知晓不可恢复', destructive: true, onConfirm })
    await settle()
    expect(body().querySelector('[data-tone="danger"]')).not.toBeNull()
    expect(button('确认')!.disabled).toBe(true)
    button('确认')!.click()
    await settle()
    expect(onConfirm).not.toHaveBeenCalled()
    body().querySelector<HTMLInputElement>('.qc-confirm__ack input')!.click()
    await settle()
    expect(button('确认')!.disabled).toBe(false)
    button('确认')!.click()
    await settle()
    expect(onConfirm).toHaveBeenCalledOnce()
  })

  it('keeps the dialog open and reports to onError when the action fails, and locks cancel meanwhile', async () => {
    let fail!: (e: Error) => void
    const onError = vi.fn()
    const onCancel = vi.fn()
    confirm({ title: '提交', confirmText: () => '提交审核', onConfirm: () => new Promise((_, r) => (fail = r)), onError, onCancel })
    await settle()
    button('提交审核')!.click()
    await settle()
    expect(button('取消')!.disabled).toBe(true)
    fail(new Error('审核通道关闭'))
    await settle()
    expect(onError).toHaveBeenCalledWith(new Error('审核通道关闭'))
    vi.advanceTimersByTime(1000)
    await settle()
    expect(dialogs()).toBe(1)
    button('取消')!.click()
    await settle()
    expect(onCancel).toHaveBeenCalledOnce()
  })
})

describe('unsaved-changes guard', () => {
  it.each([
    [false, false, false, true],
    [true, false, true, false],
    [true, true, false, false],
    [false, true, false, false],
  ])('changed=%s saving=%s asks=%s closes at once=%s', async (changed, saving, asks, closes) => {
    const visible = ref(true)
    const onOk = vi.fn()
    unsavedChangesGuard({ condition: () => changed, saving: () => saving, visible, onOk })()
    await settle()
    expect(dialogs()).toBe(asks ? 1 : 0)
    expect(visible.value).toBe(!closes)
    expect(onOk).toHaveBeenCalledTimes(closes ? 1 : 0)
    if (asks) {
      expect(body().textContent).toContain('放弃未保存的修改？')
      expect(button('继续编辑')).toBeDefined()
      button('放弃修改')!.click()
      await settle()
      expect(onOk).toHaveBeenCalledOnce()
      expect(visible.value).toBe(false)
    }
  })
})

describe('delete confirmation', () => {
  function page() {
    setActivePinia(createPinia())
    const active = ref(true)
    let ask!: ReturnType<typeof useDeleteConfirm>
    const Screen = defineComponent({ setup: () => ((ask = useDeleteConfirm()), () => h('div')) })
    mount(Screen, {
      global: {
        provide: {
          [LAYOUT_CONTEXT as symbol]: true,
          [PAGE_CONTEXT as symbol]: { route: ref({}), active: computed(() => active.value) },
        },
      },
    })
    return { active, ask: () => ask, tabs: usePageTabsStore() }
  }

  it('runs onDelete with the page pending, reports failures and stays open', async () => {
    const { ask, tabs } = page()
    let finish!: () => void
    let attempt = 0
    const onDelete = vi.fn(() => {
      attempt++
      if (attempt === 1) return Promise.reject(new Error('账号已售出，无法删除'))
      return new Promise<void>((r) => (finish = r))
    })
    ask()({ content: '删除后无法恢复', onDelete })
    await settle()
    expect(body().textContent).toContain('确认删除')
    button('确认删除')!.click()
    await settle()
    expect(notices.map((n) => n.message)).toEqual(['账号已售出，无法删除'])
    expect(tabs.pending).toBe(0)
    expect(dialogs()).toBe(1)
    button('确认删除')!.click()
    await settle()
    expect(tabs.pending).toBe(1)
    finish()
    await settle()
    expect(tabs.pending).toBe(0)
    vi.advanceTimersByTime(200)
    await settle()
    expect(dialogs()).toBe(0)
  })

  it('keeps only one open and closes it when the page is left', async () => {
    const { ask, active } = page()
    ask()({ title: '删除门店', onDelete: vi.fn() })
    ask()({ title: '删除规则', onDelete: vi.fn() })
    await settle()
    vi.advanceTimersByTime(200)
    await settle()
    expect(dialogs()).toBe(1)
    expect(body().textContent).toContain('删除规则')
    active.value = false
    await settle()
    vi.advanceTimersByTime(200)
    await settle()
    expect(dialogs()).toBe(0)
  })
})
