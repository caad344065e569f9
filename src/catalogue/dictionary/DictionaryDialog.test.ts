import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { api } from '@/core/api'
import { useCatalogStore } from '@/core/reference-lists'
import { useIdentityStore } from '@/core/identity'
import DictionaryDialog from './DictionaryDialog.vue'
import DictionaryView from './DictionaryView.vue'

let get: MockInstance<typeof api.get>
beforeEach(() => {
  setActivePinia(createPinia())
  useIdentityStore().set({ username: 'm', isAdmin: true, isSuperAdmin: false, roles: [], permissions: ['dictionary-items.view', 'dictionary-items.manage'], workspace: 'tenant' } as never)
  get = vi.spyOn(api, 'get').mockImplementation(async () => ({ items: [{ id: 'hot', type: 'account_tag', label: '热门', enabled: true }], total: 1 }))
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

const listedTypes = () =>
  get.mock.calls.filter(([path]) => path === '/dictionary-items').map(([, options]) => (options?.params as { type: string }).type)

async function routed(address: string) {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)', component: { render: () => null } }] })
  await router.push(address)
  return router
}

describe('business dictionary manager', () => {
  it('opens in a dialog on the preset type without the screen heading, ignoring the host address', async () => {
    const router = await routed('/accounts?type=guarantee')
    const w = mount(DictionaryDialog, { props: { modelValue: true, type: 'account_tag' }, global: { plugins: [router] }, attachTo: document.body })
    await flushPromises()
    const dialog = document.querySelector('.el-dialog')!
    expect(dialog.querySelector('.el-dialog__title')?.textContent).toBe('管理标签和渠道')
    expect(dialog.textContent).toContain('维护收号渠道、分发标签、包赔配置、销售类型和账号标签')
    expect(dialog.querySelector('h2')).toBeNull()
    expect(dialog.querySelector('.el-tabs__item.is-active')?.textContent).toBe('账号标签')
    expect(dialog.textContent).toContain('新增账号标签')
    expect(listedTypes()).toEqual(['account_tag'])
    w.unmount()
  })

  it('reloads the catalogue once it has closed', async () => {
    const router = await routed('/accounts')
    const load = vi.spyOn(useCatalogStore(), 'load').mockResolvedValue(true)
    const w = mount(DictionaryDialog, { props: { modelValue: true, type: 'recovery_channel' }, global: { plugins: [router] }, attachTo: document.body })
    await flushPromises()
    expect(load).not.toHaveBeenCalled()
    await w.setProps({ modelValue: false })
    w.findComponent({ name: 'ElDialog' }).vm.$emit('closed')
    await flushPromises()
    expect(load).toHaveBeenCalledOnce()
    expect(w.emitted('closed')).toHaveLength(1)
    w.unmount()
  })

  it.each([
    ['/settings/dictionaries?type=guarantee', '包赔配置'],
    ['/settings/dictionaries?type=nonsense', '收号渠道'],
    ['/settings/dictionaries', '收号渠道'],
  ])('as a screen, %s opens on %s under its own heading', async (address, label) => {
    const router = await routed(address)
    const w = mount(DictionaryView, { global: { plugins: [router] }, attachTo: document.body })
    await flushPromises()
    expect(w.find('h2').text()).toBe('业务字典')
    expect(w.find('.el-tabs__item.is-active').text()).toBe(label)
    w.unmount()
  })
})
