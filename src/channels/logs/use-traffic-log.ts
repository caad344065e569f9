// A traffic log table on the list-page composable: per-user filters, the task code an address
// brings (on entry and on every change, in a kept tab too), the filter options of tenants and
// stores, and the request with its day range as instants.
import { shallowRef } from 'vue'
import type { FilterSchemaItem } from '@/core/components'
import { useIdentityStore } from '@/core/identity'
import { useListPage, type ListAnswer } from '@/core/list'
import { getTrafficOptionsApi } from './api'
import { EVENTS, OPERATIONS, PLATFORMS, RESULTS, TASK_TYPES, queryTaskCode, trafficQuery } from './format'
import type { TrafficOptions, TrailKind } from './types'

export type LogKind = 'platform-push' | 'platform-risk' | TrailKind
export const PAGE_SIZES = [20, 50, 100]

const choices = (m: Record<string, string>) => Object.entries(m).map(([value, label]) => ({ value, label }))
const resultChoices = () => Object.entries(RESULTS).map(([value, r]) => ({ value, label: r.label }))
const list = (xs: string[]) => xs.map((x) => ({ value: x, label: x }))
const dateRange = (label: string): FilterSchemaItem => ({ type: 'date-range', fields: ['fromDay', 'toDay'], label })

/** The filters of a kind, in order. */
export function logSchema(kind: LogKind, o: TrafficOptions): FilterSchemaItem[] {
  const tenants = () => o.tenants.map((t) => ({ value: t.id, label: t.name }))
  const stores = () =>
    o.stores.map((s) => ({ value: s.id, label: `${s.name || s.id} · ${o.tenants.find((t) => t.id === s.tenantId)?.name || s.tenantId}` }))
  const platform: FilterSchemaItem = { type: 'select', field: 'platform', label: '平台', options: choices(PLATFORMS) }
  const result: FilterSchemaItem = { type: 'select', field: 'result', label: '结果', options: resultChoices() }
  const tenant: FilterSchemaItem = { type: 'select', field: 'tenantId', label: '租户', options: tenants }
  const store: FilterSchemaItem = { type: 'select', field: 'storeId', label: '店铺', options: stores }
  if (kind === 'platform-risk')
    return [
      { type: 'input', field: 'keyword', label: '关键词', placeholder: '搜索业务说明或请求地址', fixed: true },
      platform,
      { type: 'input', field: 'tenantId', label: '租户 ID' },
      dateRange('发生时间'),
    ]
  if (kind === 'platform-push')
    return [
      { type: 'input', field: 'code', label: '编号', placeholder: '平台商品编号或账号编号', fixed: true },
      { type: 'input', field: 'taskCode', label: '任务编号' },
      platform,
      { type: 'select', field: 'operation', label: '类别', options: choices(OPERATIONS) },
      result,
      tenant,
      store,
      dateRange('时间'),
      { type: 'input', field: 'keyword', label: '关键词', placeholder: '业务说明或请求地址' },
    ]
  const events: FilterSchemaItem = {
    type: 'select',
    field: 'event',
    label: kind === 'inventory-sync' ? '判断' : '事件',
    options: list(EVENTS[kind]),
  }
  const keyword: FilterSchemaItem = {
    type: 'input',
    field: 'keyword',
    label: '关键词',
    placeholder: kind === 'inventory-sync' ? '说明或商品标题' : '说明',
  }
  const tail = [platform, result, tenant, store, dateRange('时间'), keyword]
  if (kind === 'store-sessions') return [{ ...events, fixed: true }, ...tail]
  const head: FilterSchemaItem[] = [
    { type: 'input', field: 'taskCode', label: '任务编号', fixed: true },
    { type: 'input', field: 'code', label: '编号', placeholder: '账号编号或平台商品编号' },
  ]
  if (kind === 'task-steps') head.push({ type: 'select', field: 'taskType', label: '任务类型', options: list(TASK_TYPES) })
  return [...head, events, ...tail]
}

/** Whether the kind's filters take a task code (the address's `taskCode`). */
export const followsTaskCode = (kind: LogKind) => kind === 'platform-push' || kind === 'task-steps' || kind === 'inventory-sync'

export function useTrafficLog<R, A extends ListAnswer<R>>(kind: LogKind, load: (q: Record<string, string | number>) => Promise<A>) {
  const identity = useIdentityStore()
  const options = shallowRef<TrafficOptions>({ tenants: [], stores: [] })
  if (kind !== 'platform-risk')
    void getTrafficOptionsApi({ ignoreToast: true })
      .then((o) => (options.value = { tenants: o.tenants ?? [], stores: o.stores ?? [] }))
      .catch(() => {})
  const page = useListPage<'all', R, A>({
    path: `/logs/${kind}`,
    tabs: ['all'],
    storageKeys: { filters: () => `qc.logs.${kind}.filters.${identity.identity.actorId ?? ''}` },
    adopt: (q) => {
      const taskCode = followsTaskCode(kind) ? queryTaskCode(q) : null
      return taskCode ? { tab: 'all', filters: { taskCode }, query: {} } : null
    },
    load: (params) => load(trafficQuery(params)),
    filterBar: { schema: () => logSchema(kind, options.value) },
    rowKey: (r) => String((r as { id: string }).id),
  })
  return { ...page, options }
}
