import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'
import { useIdentityStore } from '@/core/identity/store'
import type { Identity } from '@/core/identity/types'
import NotificationBell from './NotificationBell.vue'
import * as api from './api'

vi.mock('./api', () => ({
  listNotificationsApi: vi.fn(),
  listWorkbenchTodosApi: vi.fn(),
  markAllNotificationsReadApi: vi.fn(),
  markNotificationReadApi: vi.fn(),
}))

const merchant: Identity = { username: 'merchant', isAdmin: true, roles: [], workspace: 'tenant', tenantId: 't1', userId: 'u1', permissions: ['dashboard.view'] }

async function setup(identity: Identity) {
  setActivePinia(createPinia())
  useIdentityStore().set(identity)
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/:p(.*)*', component: defineComponent({ render: () => h('div') }) }],
  })
  await router.push('/a')
  await router.isReady()
  const Host = defineComponent({ render: () => [h(NotificationBell), h(RouterView)] })
  const wrapper = mount(Host, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  return { router, wrapper }
}

describe('the notification bell', () => {
  beforeEach(() => {
    vi.clearAllMocks()
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    vi.mocked(api.listNotificationsApi).mockResolvedValue({ items: [], total: 0, unread: 2 })
    vi.mocked(api.listWorkbenchTodosApi).mockResolvedValue([{ key: 'agentOffline', label: '登录机', path: '/stores', count: 1 }])
  })
  afterEach(() => {
    vi.useRealTimers()
    document.body.innerHTML = ''
  })

  it('refreshes at start, on every change of address and every minute', async () => {
    const { router, wrapper } = await setup(merchant)
    const button = wrapper.get('[data-test=bell]')
    expect(button.attributes('aria-label')).toBe('通知，2 条未读，1 项待办')
    expect(wrapper.get('[data-test=bell-badge]').text()).toBe('3')
    expect(api.listNotificationsApi).toHaveBeenCalledTimes(1)
    await router.push('/a?x=1')
    await flushPromises()
    expect(api.listNotificationsApi).toHaveBeenCalledTimes(2)
    vi.advanceTimersByTime(59_999)
    expect(api.listNotificationsApi).toHaveBeenCalledTimes(2)
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(api.listNotificationsApi).toHaveBeenCalledTimes(3)
    expect(api.listWorkbenchTodosApi).toHaveBeenCalledTimes(3)
    wrapper.unmount()
    vi.advanceTimersByTime(120_000)
    expect(api.listNotificationsApi).toHaveBeenCalledTimes(3)
  })

  it('counts only unread notices without dashboard.view, and never asks for to-dos', async () => {
    const { wrapper } = await setup({ ...merchant, username: 'clerk', permissions: ['account.view'] })
    expect(wrapper.get('[data-test=bell-badge]').text()).toBe('2')
    expect(wrapper.get('[data-test=bell]').attributes('aria-label')).toBe('通知，2 条未读，0 项待办')
    expect(api.listWorkbenchTodosApi).not.toHaveBeenCalled()
  })

  it('opens the center at the notice a reportNotice link names and takes the key out of the address', async () => {
    const { router } = await setup(merchant)
    await router.push('/stores?tab=2&reportNotice=ntc%201#top')
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe('/stores?tab=2#top')
    expect(document.body.querySelector('[data-test=notification-center]')).not.toBeNull()
    // the center reloads its first page for the opening
    expect(api.listNotificationsApi).toHaveBeenCalledWith('tenant', { page: 1, pageSize: 20 }, { ignoreToast: true })
  })
})
