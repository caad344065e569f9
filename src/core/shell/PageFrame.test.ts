import { describe, expect, it } from 'vitest'
import { computed, defineComponent, h, ref } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { SHELL_CONTEXT, type ShellContext } from './context'
import { buildMenuTree, type MenuEntryInput } from './menu-tree'
import PageFrame from './PageFrame.vue'

const ENTRIES: MenuEntryInput[] = [
  { id: 'platform.game-catalog', type: 'tabs', label: '游戏管理', sort: 1 },
  { id: 'platform.games', parent: 'platform.game-catalog', type: 'item', label: '游戏列表', path: '/games', sort: 1 },
  { id: 'platform.game-servers', parent: 'platform.game-catalog', type: 'item', label: '游戏区服', path: '/game-servers', sort: 3 },
  { id: 'platform.tenants', type: 'item', label: '租户管理', path: '/tenants', sort: 2 },
]

async function frameAt(path: string, props: Record<string, unknown> = {}) {
  const Screen = defineComponent({ setup: () => () => h(PageFrame, { title: '本页标题', ...props }, () => h('p', '正文')) })
  const router = createRouter({
    history: createMemoryHistory(),
    routes: ['/games', '/game-servers', '/tenants'].map((p) => ({ path: p, component: Screen })),
  })
  const shell: ShellContext = {
    tree: computed(() => buildMenuTree(ENTRIES, () => true)),
    kind: computed(() => 'platform' as const),
    canVisit: () => true,
    collapsed: ref(false),
    toggleSidebar: () => {},
    openShortcuts: () => {},
  }
  await router.push(path)
  const App = defineComponent({ setup: () => () => h('div', [h(Screen)]) })
  const wrapper = mount(App, {
    global: { plugins: [createPinia(), router], provide: { [SHELL_CONTEXT as symbol]: shell } },
  })
  await flushPromises()
  return { wrapper, router }
}

describe('page frame', () => {
  it('on a tab of a tabs item, shows the item label and its section tabs, which navigate', async () => {
    const { wrapper, router } = await frameAt('/game-servers')
    expect(wrapper.find('h1').text()).toBe('游戏管理')
    const tabs = wrapper.findAll('.el-tabs__item')
    expect(tabs.map((t) => t.text())).toEqual(['游戏列表', '游戏区服'])
    expect(tabs[1]!.classes()).toContain('is-active')
    await tabs[0]!.trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/games')
  })

  it('elsewhere keeps the screen title, without section tabs', async () => {
    const { wrapper } = await frameAt('/tenants', { description: '管理全部租户' })
    expect(wrapper.find('h1').text()).toBe('本页标题')
    expect(wrapper.find('[data-test=section-tabs]').exists()).toBe(false)
    expect(wrapper.text()).toContain('管理全部租户')
    expect(wrapper.text()).toContain('正文')
  })

  it('disables the refresh button while the screen loads', async () => {
    const { wrapper } = await frameAt('/tenants', { refreshable: true, loading: true })
    const button = wrapper.find('button[aria-label=刷新]')
    expect(button.exists()).toBe(true)
    expect(button.attributes('disabled')).toBeDefined()
  })
})
