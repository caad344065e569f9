import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { api } from '@/core/api'
import { useIdentityStore } from '@/core/identity'
import { useCatalogStore } from '@/core/reference-lists'
import StatisticsView from './StatisticsView.vue'
import { analysisFixture, reportFixture } from '../testing/fixtures'

// Mounting the whole page with the component kit is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 })

vi.mock('../shared/echarts', () => ({ init: () => { throw new Error('no canvas') } }))

let get: MockInstance<typeof api.get>
let router: Router

function signIn(permissions: string[], isAdmin = false) {
  useIdentityStore().set({ username: 'u', actorId: 'actor-7', isAdmin, roles: [], permissions, workspace: 'tenant' } as never)
}

async function open(address = '/statistics/report') {
  router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)', component: { render: () => null } }] })
  await router.push(address)
  const w = mount(StatisticsView, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  return w
}

const calls = (path: string) => get.mock.calls.filter(([p]) => p === path).map(([, o]) => o?.params as Record<string, unknown>)
const headers = (w: VueWrapper) => w.findAll('[data-test=period-table] thead tr:last-child th').map((t) => t.text())

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  vi.spyOn(useCatalogStore(), 'load').mockResolvedValue(true)
  get = vi.spyOn(api, 'get').mockImplementation(async (path) => (path === '/statistics/analysis' ? analysisFixture() : reportFixture()) as never)
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('the business report', () => {
  it('loads the last seven days by day, and without the cost permission offers no cost column', async () => {
    signIn(['statistics.view'])
    const w = await open()
    const [params] = calls('/statistics/report')
    expect(params).toMatchObject({ granularity: 'day' })
    expect(String(params!.from)).toMatch(/^\d{4}-\d{2}-\d{2}$/)
    expect(headers(w)).toEqual(['时间', '收号数量', '销售数量', '销售额', '平均销售额', '退款金额', '退款笔数', '赔偿金额', '库存数量', '在途账号', '一号店'])
    expect(w.findAll('[data-test=metric-card]').map((c) => c.attributes('data-label'))).toEqual(['收号', '销售额', '退款', '期末库存'])
    expect(w.text()).not.toContain('查看出售明细')
    w.unmount()
  })

  it('hides a chosen column for this user only, across a restart, dropping an emptied group caption', async () => {
    signIn(['statistics.view', 'account.cost'], true)
    let w = await open()
    expect(w.text()).toContain('查看出售明细')
    await w.findAll('button').find((b) => b.text() === '显示列')!.trigger('click')
    await flushPromises()
    for (const key of ['recoveryCount', 'recoveryCost', 'avgRecoveryCost']) {
      document.querySelector<HTMLElement>(`[data-test=column-menu] [data-key=${key}]`)!.click()
      await flushPromises()
    }
    // the menu stays open and marks what is shown
    const marks = [...document.querySelectorAll('[data-test=column-menu] li')].map((li) => li.textContent!.trim())
    expect(marks.slice(0, 4)).toEqual(['回收 · 收号数量', '回收 · 回收价', '回收 · 平均回收价', '✓ 销售 · 销售数量'])
    expect(headers(w)).not.toContain('收号数量')
    expect(w.find('[data-test=period-table] thead tr').text()).not.toContain('回收')
    expect(JSON.parse(localStorage.getItem('statistics-report:hidden-columns:actor-7')!)).toEqual(['recoveryCount', 'recoveryCost', 'avgRecoveryCost'])
    w.unmount()
    w = await open()
    expect(headers(w)[1]).toBe('销售数量')
    w.unmount()
    signIn(['statistics.view', 'account.cost'])
    useIdentityStore().set({ ...useIdentityStore().identity, actorId: 'other' })
    w = await open()
    expect(headers(w)[1]).toBe('收号数量')
    w.unmount()
  })
})

describe('the analysis tabs', () => {
  it('opens the tab of the address, sends the normalised bands, and keeps other query keys when switching', async () => {
    signIn(['statistics.view'])
    const w = await open('/statistics/report?tab=sales&from=x')
    expect(calls('/statistics/report')).toHaveLength(0)
    expect(calls('/statistics/analysis')[0]).toMatchObject({ tab: 'sales', bands: '500,1000', days: 7 })
    const found = w.find('[data-test=bands]')
    const bands = found.element.tagName === 'INPUT' ? found : found.find('input')
    await bands.setValue('500， 1000 ,2000')
    await bands.trigger('blur')
    await flushPromises()
    expect(calls('/statistics/analysis').at(-1)).toMatchObject({ bands: '500,1000,2000' })
    expect(w.find('[data-test=heatmap]').text()).toContain('多 · 最多 4 笔')
    expect(w.find('[data-test=heatmap] [title="周一 20:00 成交 4 笔"]').classes()).toContain('is-l5')
    expect(w.find('[data-test=heatmap] [title="周二 9:00 成交 1 笔"]').classes()).toContain('is-l2')
    await router.replace('/statistics/report?tab=sales&from=x')
    w.findAll('.el-tabs__item').find((t) => t.text() === '库存')!.trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.query).toEqual({ tab: 'stock', from: 'x' })
    expect(calls('/statistics/analysis').at(-1)).toMatchObject({ tab: 'stock' })
    expect(w.text()).toContain('所选日期内还没有持仓快照')
    w.unmount()
  })

  it('sorts by the default, flips on a click, never sorts text or list tables, and resets on another table of the group', async () => {
    signIn(['statistics.view'])
    const w = await open('/statistics/report?tab=sales')
    const tables = () => w.findAll('[data-test=sort-table]')
    const names = (i: number) => tables()[i]!.findAll('tbody td.is-name').map((t) => t.text())
    expect(names(0)).toEqual(['王者', '原神'])
    expect(tables()[0]!.find('td.is-negative').text()).toBe('¥-20.00')
    await tables()[0]!.find('th[data-key=salesCount]').trigger('click')
    expect(names(0)).toEqual(['原神', '王者'])
    await tables()[0]!.find('th[data-key=vendor]').trigger('click')
    expect(names(0)).toEqual(['原神', '王者'])
    await tables()[1]!.find('th[data-key=salesAmount]').trigger('click')
    expect(names(1)).toEqual(['先', '后'])
    // the second table of the group sorts by its own default
    w.findAll('.el-tabs__item').find((t) => t.text() === '按店铺')!.trigger('click')
    await flushPromises()
    expect(names(0)).toEqual(['乙店', '甲店'])
    w.unmount()
  })
})
