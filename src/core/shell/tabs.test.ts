import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createApp, defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import { LAYOUT_CONTEXT, usePageTabs, usePageTabsStore } from './tabs'

const MENU = ['/workbench', '/accounts', '/stores', '/tasks']

beforeEach(() => {
  setActivePinia(createPinia())
})

function store() {
  const s = usePageTabsStore()
  s.applyMenu(MENU)
  return s
}

describe('page tabs: visiting', () => {
  it('opens a tab per menu path, reuses it on return and keeps the last full path', () => {
    const s = store()
    s.visit('/accounts', '/accounts?page=2')
    s.visit('/stores', '/stores')
    s.visit('/accounts', '/accounts?page=3#top')
    expect(s.tabs).toEqual([
      { path: '/accounts', url: '/accounts?page=3#top', version: 0 },
      { path: '/stores', url: '/stores', version: 0 },
    ])
    expect(s.active).toBe('/accounts')
  })

  it('keeps no tab for the home page or for pages outside the menu', () => {
    const s = store()
    for (const p of ['/workbench', '/settings/profile', '/account-entry', '/no-access']) s.visit(p, p)
    expect(s.tabs).toEqual([])
    expect(s.active).toBe('/no-access')
    expect(s.keyOf('/settings/profile')).toBeNull()
    expect(s.activeKey).toBeNull()
  })

  it('gives every kept screen its own cache key, home first', () => {
    const s = store()
    s.visit('/stores', '/stores')
    s.visit('/accounts', '/accounts')
    expect(s.keys).toHaveLength(3)
    expect(new Set(s.keys).size).toBe(3)
    expect(s.keys[0]).toBe(s.keyOf('/workbench'))
    expect(s.keyOf('/stores')).not.toBe(s.keyOf('/accounts'))
  })

  it('keeps no home screen when the workbench is not in the menu', () => {
    const s = usePageTabsStore()
    s.applyMenu(['/accounts'])
    expect(s.keyOf('/workbench')).toBeNull()
    expect(s.keys).toEqual([])
  })
})

describe('page tabs: menu changes', () => {
  it('drops tabs that left the menu and recreates every kept screen on a new menu', () => {
    const s = store()
    s.visit('/accounts', '/accounts')
    s.visit('/stores', '/stores')
    const before = [...s.keys]
    s.applyMenu(['/workbench', '/stores'])
    expect(s.tabs).toEqual([{ path: '/stores', url: '/stores', version: 1 }])
    for (const k of s.keys) expect(before).not.toContain(k)
  })

  it('drops every tab and recreates the home screen on a reset', () => {
    const s = store()
    s.visit('/accounts', '/accounts')
    const home = s.keyOf('/workbench')
    s.resetMenu()
    expect(s.tabs).toEqual([])
    s.applyMenu(MENU)
    expect(s.keyOf('/workbench')).not.toBe(home)
    expect(s.keyOf('/accounts')).toBeNull()
  })

  it('forgets the scroll position of screens that were recreated', () => {
    const s = store()
    s.visit('/accounts', '/accounts')
    const key = s.keyOf('/accounts')!
    s.rememberScroll(key, 640)
    expect(s.scrollOf(key)).toBe(640)
    s.applyMenu(MENU)
    expect(s.scrollOf(key)).toBe(0)
    expect(s.scrollOf(s.keyOf('/accounts')!)).toBe(0)
  })
})

describe('page tabs: pending submissions', () => {
  const from = { path: '/accounts', fullPath: '/accounts?page=2' }
  it.each([
    ['another screen', { path: '/stores', fullPath: '/stores' }, true],
    ['the same screen with another query', { path: '/accounts', fullPath: '/accounts?page=3' }, true],
    ['the same address', { path: '/accounts', fullPath: '/accounts?page=2' }, false],
    ['sign-in', { path: '/login', fullPath: '/login?expired=1' }, false],
  ])('while pending, a move to %s is refused: %s', (_name, to, refused) => {
    const s = store()
    expect(s.refuses(to, from)).toBe(false)
    s.raisePending()
    expect(s.refuses(to, from)).toBe(refused)
    s.lowerPending()
    expect(s.refuses(to, from)).toBe(false)
  })

  it('never lets the counter go below zero', () => {
    const s = store()
    s.lowerPending()
    s.raisePending()
    expect(s.pending).toBe(1)
    s.lowerPending()
    s.lowerPending()
    expect(s.pending).toBe(0)
  })
})

describe('usePageTabs', () => {
  it('fails outside the shell layout', () => {
    const app = createApp({ render: () => null })
    expect(() => app.runWithContext(() => usePageTabs())).toThrow('页面标签需要布局上下文')
  })

  it('exposes the tabs and the pending counter inside the layout', () => {
    const pinia = createPinia()
    setActivePinia(pinia)
    let api: ReturnType<typeof usePageTabs> | undefined
    const Screen = defineComponent({
      setup() {
        api = usePageTabs()
        return () => null
      },
    })
    mount(defineComponent({ setup: () => () => h(Screen) }), {
      global: { plugins: [pinia], provide: { [LAYOUT_CONTEXT as symbol]: true } },
    })
    api!.raisePending()
    expect(usePageTabsStore().pending).toBe(1)
    expect(api!.pending.value).toBe(1)
  })
})
