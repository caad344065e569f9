import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { api } from '@/core/api'
import { useIdentityStore } from '@/core/identity'
import { useCatalogStore } from '@/core/reference-lists'
import WorkbenchView from './WorkbenchView.vue'
import { activityFixture, overviewFixture, plainOverviewFixture } from '../testing/fixtures'

// Drawing needs a canvas the test page does not have: the panel says so instead.
// Mounting the whole page with the component kit is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 })

vi.mock('../shared/echarts', () => ({ init: () => { throw new Error('no canvas') } }))

let get: MockInstance<typeof api.get>

function signIn(permissions: string[]) {
  useIdentityStore().set({ username: 'u', actorId: 'a1', isAdmin: false, roles: [], permissions, workspace: 'tenant' } as never)
}

async function open() {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)', component: { render: () => null } }] })
  await router.push('/workbench')
  const w = mount(WorkbenchView, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  await flushPromises()
  return w
}

beforeEach(() => {
  setActivePinia(createPinia())
  vi.spyOn(useCatalogStore(), 'load').mockResolvedValue(true)
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

function answer(overview: unknown) {
  get = vi.spyOn(api, 'get').mockImplementation(async (path) => (path === '/workbench/activities' ? activityFixture() : overview) as never)
}

describe('the workbench page', () => {
  it('shows the holder of the cost permission six cards, the cost figures and today\'s range first', async () => {
    signIn(['dashboard.view', 'account.cost', 'account.view'])
    answer(overviewFixture())
    const w = await open()
    expect(w.findAll('[data-test=metric-card]').map((c) => c.attributes('data-label'))).toEqual(['成交额', '毛利', '净利润', '回收', '现金流', '退款'])
    expect(get).toHaveBeenCalledWith('/workbench', expect.objectContaining({ params: { range: 'today' } }))
    expect(w.text()).toContain('2026-03-01 至 2026-03-07 · 共 7 天 · 对比 2026-02-22 至 2026-02-28')
    expect(w.find('[data-test=stock-cost]').text()).toContain('按回收价合计，已知 9/10 个')
    expect(w.text()).toContain('图表渲染失败')
    w.unmount()
  })

  it('leaves every cost item out for a user without the permission', async () => {
    signIn(['dashboard.view'])
    answer(plainOverviewFixture())
    const w = await open()
    expect(w.findAll('[data-test=metric-card]').map((c) => c.attributes('data-label'))).toEqual(['成交额', '回收', '退款'])
    const text = w.text()
    for (const cost of ['资金占用', '预计毛利', '在途资金', '毛利', '在库资金', '回收价', '主销毛利']) expect(text).not.toContain(cost)
    expect(text).toContain('3 位人员参与')
    w.unmount()
  })

  it('renders feed names and details as text, draws no unsafe avatar, and links accounts only with account.view', async () => {
    signIn(['dashboard.view'])
    answer(plainOverviewFixture())
    const w = await open()
    const feed = w.find('[data-test=activity-feed]')
    expect(feed.find('img').exists()).toBe(false)
    expect(feed.text()).toContain('<img src=x onerror=alert(1)>')
    expect(feed.text()).toContain('<b>加急</b>')
    expect(feed.text()).toContain('平台')
    expect(feed.text()).toContain('在 店铺 审核通过')
    expect(feed.find('a').exists()).toBe(false)
    expect(w.text()).toContain('加载更多')
    w.unmount()
  })

  it('sends the chosen custom dates and keeps the figures when a load fails', async () => {
    signIn(['dashboard.view'])
    answer(plainOverviewFixture())
    const w = await open()
    get.mockImplementation(async (path) => {
      if (path === '/workbench') throw new Error('down')
      return activityFixture() as never
    })
    const custom = w.findAll('[data-test=period-tabs] input').find((i) => (i.element as HTMLInputElement).value === 'custom')!
    await custom.setValue(true)
    await flushPromises()
    const params = get.mock.calls.filter(([p]) => p === '/workbench').at(-1)![1]!.params as Record<string, string>
    expect(params.range).toBe('custom')
    expect(params.from).toMatch(/^\d{4}-\d{2}-\d{2}$/)
    expect(w.findAll('[data-test=metric-card]')).toHaveLength(3)
    w.unmount()
  })
})
