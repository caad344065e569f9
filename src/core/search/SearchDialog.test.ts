import { afterEach, describe, expect, it, vi } from 'vitest'
import { computed, defineComponent, h, ref } from 'vue'
import { DOMWrapper, flushPromises, mount } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import ElementPlus, { ElDialog } from 'element-plus'
import { useIdentityStore } from '@/core/identity/store'
import { createRecentNavigation } from '@/core/navigation/recent'
import { SHELL_CONTEXT } from '@/core/shell/context'
import SearchDialog from './SearchDialog.vue'

const searchTenantApi = vi.hoisted(() => vi.fn(async () => ({ groups: [] })))
vi.mock('./api', () => ({ searchTenantApi, searchPlatformApi: vi.fn() }))
vi.mock('./pinyin', () => ({ loadPinyin: () => new Promise(() => {}) }))
vi.mock('@/core/session', () => ({ useSession: () => ({ canVisit: () => true, menu: { itemPaths: () => [] } }) }))

afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

async function openDialog() {
  const pinia = createPinia()
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { render: () => null } }] })
  await router.push('/accounts')
  const open = ref(true)
  useIdentityStore(pinia).set({ username: 'merchant', isAdmin: true, roles: [], workspace: 'tenant', tenantId: 't1', actorId: 'a1', permissions: [] })
  const recent = createRecentNavigation({ get: async () => ({ paths: [], limit: 10 }), post: async () => ({ paths: [], limit: 10 }), identityKey: () => 'a1', showError: () => {} })
  const Host = defineComponent(() => () => h(SearchDialog, { open: open.value, 'onUpdate:open': (v: boolean) => (open.value = v), recent }))
  const wrapper = mount(Host, {
    attachTo: document.body,
    global: {
      plugins: [pinia, router, ElementPlus],
      provide: { [SHELL_CONTEXT as symbol]: { tree: computed(() => []), kind: computed(() => 'tenant'), canVisit: () => true } },
    },
  })
  await flushPromises()
  return { wrapper, open }
}

// the dialog is teleported to the body
const typeQuery = (q: string) => new DOMWrapper(document.querySelector('input[data-test=search-input]')!).setValue(q)

describe('the search dialog', () => {
  it('sends no search typed just before the dialog was asked to close', async () => {
    const { wrapper } = await openDialog()
    vi.useFakeTimers()
    await typeQuery('王海')
    await vi.advanceTimersByTimeAsync(100)
    // Escape, the mask or the close button ask the dialog to close; its closing animation runs longer than the wait
    const beforeClose = wrapper.getComponent(ElDialog).props('beforeClose') as (done: () => void) => void
    beforeClose(() => {})
    await vi.advanceTimersByTimeAsync(1000)
    expect(searchTenantApi).not.toHaveBeenCalled()
  })

  it('still sends the search once the wait is over while it stays open', async () => {
    await openDialog()
    vi.useFakeTimers()
    await typeQuery('王海')
    await vi.advanceTimersByTimeAsync(250)
    expect(searchTenantApi).toHaveBeenCalledWith('王海', { ignoreToast: true })
  })
})
