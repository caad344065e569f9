import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, reactive } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { setNoticeSink, type Notice } from '@/core/api'
import { CONTINUOUS_KEY } from './keys'

// A stand-in form whose state the test sets: changed or not, valid or not.
const forms = reactive<{ dirty: boolean; valid: boolean; preset: Record<string, unknown> }[]>([])
vi.mock('../form', () => ({
  AccountEditorForm: defineComponent({
    props: { preset: { type: Object, default: () => ({}) } },
    setup(props, { expose }) {
      const me = reactive({ dirty: false, valid: true, preset: props.preset as Record<string, unknown> })
      forms.push(me)
      expose({
        collect: () => (me.valid ? { loginAccount: `login${forms.indexOf(me)}` } : null),
        copyValues: () => ({}),
        isDirty: () => me.dirty,
        hasHiddenError: () => false,
        pendingImages: () => [],
        snapshot: () => ({ gameId: 'g1' }),
        summary: () => ({ account: '', game: '', server: '' }),
        focusLogin: () => undefined,
      })
      return () => h('div', { class: 'fake-form' })
    },
  }),
}))
const created: string[] = []
const failures: Error[] = []
vi.mock('../../api', () => ({
  createGameAccountApi: vi.fn(async (_body: unknown, key: string) => {
    const failure = failures.shift()
    if (failure) throw failure
    created.push(key)
    return { id: `acc-${created.length}` }
  }),
  checkAccountIntakeApi: vi.fn(async () => ({ active: null, history: [] })),
  getGameAccountApi: vi.fn(),
}))

const { default: AccountEditorDialog } = await import('./AccountEditorDialog.vue')

const body = () => document.body
const buttons = () => [...body().querySelectorAll<HTMLButtonElement>('button')]
const button = (text: string) => buttons().find((b) => b.textContent?.trim() === text)
const confirmText = () => body().querySelector('.qc-confirm')?.textContent ?? ''

let notices: Notice[]
const mounted: { unmount(): void }[] = []
let prevSink: ReturnType<typeof setNoticeSink>
beforeEach(() => {
  forms.splice(0)
  created.splice(0)
  failures.splice(0)
  localStorage.clear()
  notices = []
  prevSink = setNoticeSink((n) => notices.push(n))
})
afterEach(() => {
  setNoticeSink(prevSink)
  for (const w of mounted.splice(0)) w.unmount()
  document.body.innerHTML = ''
})

async function settle() {
  await flushPromises()
  await nextTick()
}

async function openWith(tabs: number) {
  const w = mount(AccountEditorDialog, { props: { modelValue: true, 'onUpdate:modelValue': (v: boolean) => w.setProps({ modelValue: v }) }, attachTo: body() })
  mounted.push(w)
  await settle()
  for (let i = 1; i < tabs; i++) {
    button('添加账号')!.click()
    await settle()
  }
  return w
}

describe('the entry dialog', () => {
  it('asks before closing with the number of changed tabs, and closes only on 关闭', async () => {
    const w = await openWith(3)
    forms[0]!.dirty = true
    forms[2]!.dirty = true
    button('取消')!.click()
    await settle()
    expect(confirmText()).toContain('确认关闭')
    expect(confirmText()).toContain('2 个账号的资料尚未保存，关闭后将丢失')
    // The shortcut belongs to the question while it is open.
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true }))
    await settle()
    expect(created).toEqual([])
    button('继续填写')!.click()
    await settle()
    expect(w.props('modelValue')).toBe(true)
    button('取消')!.click()
    await settle()
    button('关闭')!.click()
    await settle()
    expect(w.props('modelValue')).toBe(false)
  })

  it('removes an unchanged tab at once and asks before removing a changed one', async () => {
    await openWith(3)
    const removeButton = (seq: number) => body().querySelector<HTMLButtonElement>(`[aria-label="移除账号${seq}"]`)!
    removeButton(3).click()
    await settle()
    expect(body().querySelectorAll('.qc-entry__tab')).toHaveLength(2)
    forms[1]!.dirty = true
    removeButton(2).click()
    await settle()
    expect(confirmText()).toContain('移除账号2')
    expect(confirmText()).toContain('账号2 已填写的资料将丢失')
    button('保留')!.click()
    await settle()
    expect(body().querySelectorAll('.qc-entry__tab')).toHaveLength(2)
    removeButton(2).click()
    await settle()
    button('移除')!.click()
    await settle()
    // The last one left has no remove button.
    expect(body().querySelectorAll('.qc-entry__tab')).toHaveLength(1)
    expect(body().querySelector('.qc-entry__tab-remove')).toBeNull()
  })

  it('saves every tab with its own key and, with 连续创建 off, reports the ids and closes', async () => {
    const w = await openWith(2)
    expect(body().textContent).toContain('共 2 个账号')
    const toggle = body().querySelector<HTMLElement>('[data-test=entry-continuous]')!
    toggle.click()
    await settle()
    expect(localStorage.getItem(CONTINUOUS_KEY)).toBe('false')
    button('全部保存入库（2）')!.click()
    await settle()
    expect(new Set(created).size).toBe(2)
    expect(w.emitted('saved')).toEqual([[['acc-1', 'acc-2']]])
    expect(w.props('modelValue')).toBe(false)
    expect(notices).toEqual([])
  })

  it('with 连续创建 on starts again with the last game after saving, and an invalid tab sends nothing', async () => {
    const w = await openWith(2)
    forms[1]!.valid = false
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true }))
    await settle()
    expect(created).toEqual([])
    expect(notices.map((n) => n.message)).toEqual(['账号2 资料未填写正确'])
    forms[1]!.valid = true
    button('全部保存入库（2）')!.click()
    await settle()
    expect(w.emitted('saved')).toEqual([[['acc-1', 'acc-2']]])
    expect(w.props('modelValue')).toBe(true)
    expect(body().querySelectorAll('.qc-entry__tab')).toHaveLength(1)
    expect(forms[forms.length - 1]!.preset).toEqual({ gameId: 'g1' })
  })

  it('reports a creation that failed before reaching the service and keeps its tab', async () => {
    const w = await openWith(2)
    failures.push(new Error('登录信息加密失败'))
    button('全部保存入库（2）')!.click()
    await settle()
    expect(created).toHaveLength(1)
    expect(notices.map((n) => n.message)).toEqual(['登录信息加密失败', '已保存 1 个账号，1 个保存失败，请修改后重试'])
    expect(w.emitted('saved')).toEqual([[['acc-1']]])
    expect(body().querySelectorAll('.qc-entry__tab')).toHaveLength(1)
  })
})
