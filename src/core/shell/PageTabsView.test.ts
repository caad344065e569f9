import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref, watch } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter, RouterView, useRoute, type Router } from 'vue-router'
import PageTabsView from './PageTabsView.vue'
import { LAYOUT_CONTEXT, usePageContext, usePageTabsStore } from './tabs'

// A screen that counts how often it is created and keeps some state of its own.
const created: Record<string, number> = {}
const activity: Record<string, boolean[]> = {}
function screen(name: string) {
  return defineComponent({
    name: `Screen-${name}`,
    setup() {
      created[name] = (created[name] ?? 0) + 1
      const typed = ref('')
      const ctx = usePageContext()
      if (ctx) watch(ctx.active, (v) => (activity[name] ??= []).push(v))
      return () =>
        h('div', { 'data-screen': name }, [
          h('input', { value: typed.value, onInput: (e: Event) => (typed.value = (e.target as HTMLInputElement).value) }),
          h('span', { class: 'route' }, ctx ? ctx.route.value.fullPath : ''),
        ])
    },
  })
}

const MENU = ['/accounts', '/stores']

function setup(): { router: Router; wrapper: ReturnType<typeof mount> } {
  const pinia = createPinia()
  setActivePinia(pinia)
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      {
        path: '/',
        component: PageTabsView,
        children: [
          { path: 'accounts', component: screen('accounts') },
          { path: 'stores', component: screen('stores') },
          { path: 'settings/profile', component: screen('profile') },
        ],
      },
    ],
  })
  const tabs = usePageTabsStore()
  tabs.applyMenu(MENU)
  // What the shell does on every route change.
  const Shell = defineComponent({
    setup() {
      const route = useRoute()
      watch(() => route.fullPath, () => tabs.visit(route.path, route.fullPath), { immediate: true })
      return () => h(RouterView)
    },
  })
  const wrapper = mount(Shell, {
    global: { plugins: [pinia, router], provide: { [LAYOUT_CONTEXT as symbol]: true } },
    attachTo: document.body,
  })
  return { router, wrapper }
}

async function go(router: Router, path: string) {
  await router.push(path)
  await flushPromises()
  await nextTick()
}

beforeEach(() => {
  for (const k of Object.keys(created)) delete created[k]
  for (const k of Object.keys(activity)) delete activity[k]
})
afterEach(() => {
  document.body.innerHTML = ''
})

describe('kept page tabs', () => {
  it('returns to the same screen with its state, and tells it when it is hidden', async () => {
    const { router, wrapper } = setup()
    await go(router, '/accounts?page=2')
    await wrapper.find('[data-screen=accounts] input').setValue('已输入')
    await go(router, '/stores')
    expect(wrapper.find('[data-screen=accounts]').exists()).toBe(false)
    await go(router, '/accounts?page=2')
    expect(created.accounts).toBe(1)
    expect((wrapper.find('[data-screen=accounts] input').element as HTMLInputElement).value).toBe('已输入')
    expect(activity.accounts).toEqual([false, true])
  })

  it('keeps the route of a hidden screen as it was when it was left', async () => {
    const { router, wrapper } = setup()
    await go(router, '/accounts?page=2')
    await go(router, '/stores?x=1')
    await go(router, '/accounts?page=3')
    expect(wrapper.find('[data-screen=accounts] .route').text()).toBe('/accounts?page=3')
    await go(router, '/stores?x=1')
    // stores still shows its own address, untouched by the visits to accounts
    expect(wrapper.find('[data-screen=stores] .route').text()).toBe('/stores?x=1')
  })

  it('recreates every kept screen when the menu changes and drops those that left it', async () => {
    const { router } = setup()
    await go(router, '/accounts')
    await go(router, '/stores')
    usePageTabsStore().applyMenu(['/accounts'])
    await flushPromises()
    // the screen on show left the menu: it is shown directly from now on
    expect(created.stores).toBe(2)
    await go(router, '/accounts')
    expect(created.accounts).toBe(2)
    await go(router, '/stores')
    await go(router, '/accounts')
    expect(created.accounts).toBe(2)
    await go(router, '/stores')
    expect(created.stores).toBe(4)
  })

  it('shows pages outside the menu directly, created anew on each visit', async () => {
    const { router } = setup()
    await go(router, '/settings/profile')
    await go(router, '/accounts')
    await go(router, '/settings/profile')
    expect(created.profile).toBe(2)
  })

  it('restores the scroll position a screen had when it was left', async () => {
    const { router } = setup()
    const tabs = usePageTabsStore()
    await go(router, '/accounts')
    tabs.rememberScroll(tabs.activeKey!, 720)
    await go(router, '/stores')
    tabs.rememberScroll(tabs.activeKey!, 40)
    const scrollTo = vi.spyOn(window, 'scrollTo').mockImplementation(() => {})
    await go(router, '/accounts')
    expect(scrollTo).toHaveBeenLastCalledWith(0, 720)
    await go(router, '/stores')
    expect(scrollTo).toHaveBeenLastCalledWith(0, 40)
  })
})
