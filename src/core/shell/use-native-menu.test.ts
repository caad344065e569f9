import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { computed, defineComponent, h, ref } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { useIdentityStore } from '@/core/identity/store'
import type { ShellContext } from './context'
import type { MenuNode } from './menu-tree'
import { setNativeMenuInstaller, type NativeAction, type NativeMenu } from './native-menu'
import { usePageTabsStore } from './tabs'
import { useNativeMenu } from './use-native-menu'
import { createWorkspaceSwitch } from './workspaces'

const TREE: MenuNode[] = [{ type: 'item', id: 'tenant.accounts', label: '账号管理', path: '/accounts' }]

function harness(platform: string) {
  window.__QC_HOST__ = { desktop: true, platform, invoke: vi.fn(async (op: string) => (op === 'app.version' ? '2.0.0' : null)) }
  const pinia = createPinia()
  setActivePinia(pinia)
  useIdentityStore().set({ username: 'merchant', isAdmin: true, roles: [], permissions: ['account.view'], workspace: 'tenant', tenantId: 't1' })
  const router = createRouter({
    history: createMemoryHistory(),
    routes: ['/', '/accounts'].map((path) => ({ path, component: { render: () => null } })),
  })
  const built: NativeMenu[][] = []
  let act: (a: NativeAction) => void = () => {}
  const release = vi.fn()
  setNativeMenuInstaller({
    install: async (menu, onAction) => {
      built.push(menu)
      act = onAction
      return built.length
    },
    release,
  })
  const shell: ShellContext = {
    tree: computed(() => TREE),
    kind: computed(() => 'tenant' as const),
    canVisit: () => true,
    collapsed: ref(false),
    toggleSidebar: vi.fn(),
    openShortcuts: () => {},
  }
  const workspaces = createWorkspaceSwitch({
    identity: () => useIdentityStore().identity,
    pending: () => usePageTabsStore().pending,
    list: async () => [],
    confirm: async () => false,
    enter: async () => null,
    reinitialize: async () => useIdentityStore().identity,
    home: () => '/',
    replace: async () => null,
    resetIdentity: () => {},
    resetInitializer: () => {},
    beginTransition: () => {},
    endTransition: () => {},
    showError: () => {},
  })
  const Host = defineComponent({
    setup() {
      useNativeMenu(shell, workspaces)
      return () => h('div')
    },
  })
  const wrapper = mount(Host, { global: { plugins: [pinia, router] } })
  return { wrapper, built, release, router, shell, act: (a: NativeAction) => act(a) }
}

const labels = (menu: NativeMenu[]) => menu.map((m) => m.label)

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
  setNativeMenuInstaller(null)
  delete window.__QC_HOST__
})

describe('native menu in the shell', () => {
  it('on macOS builds from the shell state, follows changes and leaves the signed-out menu behind', async () => {
    const { wrapper, built, release, router, shell, act } = harness('macos')
    await vi.advanceTimersByTimeAsync(0)
    expect(built).toHaveLength(1)
    expect(labels(built[0]!)).toEqual(['晴川号商工作台', '编辑', '前往', '显示', '窗口'])

    usePageTabsStore().raisePending()
    await vi.advanceTimersByTimeAsync(100)
    expect(built).toHaveLength(2)
    const product = built[1]![0]!.items
    expect(product.find((i) => i.kind === 'action' && i.label === '退出登录')).toMatchObject({ enabled: false })
    expect(release).toHaveBeenCalledWith(1)

    act({ type: 'navigate', path: '/accounts' })
    act({ type: 'command', name: 'toggle-sidebar' })
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/accounts')
    expect(shell.toggleSidebar).toHaveBeenCalledOnce()

    wrapper.unmount()
    await vi.advanceTimersByTimeAsync(100)
    expect(labels(built.at(-1)!)).toEqual(['晴川号商工作台', '编辑', '窗口'])
  })

  it('builds nothing on another platform', async () => {
    const { built } = harness('linux')
    await vi.advanceTimersByTimeAsync(500)
    expect(built).toHaveLength(0)
  })
})
