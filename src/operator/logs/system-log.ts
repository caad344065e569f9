// The system log table's rules: the filters of each kind, the request (the day range as instants,
// "全部" sent as nothing) and the header notes of the collection settings.
import type { FilterSchemaItem } from '@/core/components'
import { dayRange } from '@/channels'
import type { SlowAnswer, SystemLogKind } from './types'

export const TITLES: Record<SystemLogKind, string> = { operations: '操作日志', 'slow-sql': '慢 SQL', 'slow-requests': '慢接口' }
export const PERMISSIONS: Record<SystemLogKind, { view: string; manage?: string }> = {
  operations: { view: 'platform.operation-logs.view' },
  'slow-sql': { view: 'platform.slow-sql.view', manage: 'platform.slow-sql.manage' },
  'slow-requests': { view: 'platform.slow-requests.view', manage: 'platform.slow-requests.manage' },
}

export const HANDLING: Record<string, { label: string; tone: 'primary' | 'success' | 'info' }> = {
  pending: { label: '待处理', tone: 'primary' },
  processed: { label: '已处理', tone: 'success' },
  unsupported: { label: '无法复测', tone: 'info' },
}

export function systemLogSchema(kind: SystemLogKind): FilterSchemaItem[] {
  const range: FilterSchemaItem = { type: 'date-range', fields: ['fromDay', 'toDay'], label: '发生时间' }
  const placeholder = kind === 'operations' ? '搜索操作内容' : kind === 'slow-sql' ? '搜索 SQL 模板' : '搜索接口路径'
  const keyword: FilterSchemaItem = { type: 'input', field: 'keyword', label: '关键词', placeholder, fixed: true }
  if (kind === 'operations')
    return [keyword, { type: 'input', field: 'operatorId', label: '操作人 ID' }, { type: 'input', field: 'tenantId', label: '租户 ID' }, range]
  return [
    keyword,
    {
      type: 'select',
      field: 'handlingStatus',
      label: '处理状态',
      fixed: true,
      options: [{ value: 'all', label: '全部' }, ...Object.entries(HANDLING).map(([value, h]) => ({ value, label: h.label }))],
    },
    { type: 'select', field: 'minDurationMs', label: '最小耗时', options: [200, 500, 1000, 3000, 5000].map((n) => ({ value: String(n), label: `≥ ${n} ms` })) },
    { type: 'select', field: 'result', label: '结果', options: [{ value: 'success', label: '成功' }, { value: 'failure', label: '失败' }] },
    range,
  ]
}

/** The filters a kind starts with: the slow kinds show what is still to be handled. */
export function initialFilters(kind: SystemLogKind): Record<string, string> {
  return kind === 'operations' ? {} : { handlingStatus: 'pending' }
}

export function systemLogQuery(params: Record<string, unknown>): Record<string, string | number> {
  const out: Record<string, string | number> = {}
  for (const [k, v] of Object.entries(params)) {
    if (k === 'fromDay' || k === 'toDay') continue
    if (k === 'handlingStatus' && v === 'all') continue
    if (typeof v === 'number') out[k] = v
    else if (typeof v === 'string' && v.trim()) out[k] = v.trim()
  }
  return { ...out, ...dayRange(params.fromDay, params.toDay) }
}

/** The header note: what is collected and how long it is kept, or that collection is off. */
export function headerNote(kind: SystemLogKind, a: SlowAnswer | null): string {
  if (kind === 'operations') return '展示已提交的平台操作记录'
  if (!a || a.enabled === undefined) return ''
  if (!a.enabled) return `当前存储模式不支持${TITLES[kind]}采集`
  return `记录超过 ${a.thresholdMs} ms 的${kind === 'slow-sql' ? ' SQL' : '接口'}，保留 ${a.retentionHours} 小时`
}

export const HELP: Record<SystemLogKind, string> = {
  operations: '操作记录与业务变更在同一事务保存，不包含失败请求和系统错误；历史详情中的凭据与业务快照不会展示',
  'slow-requests': '记录服务端处理请求至响应写入完成的耗时，不记录请求体、查询参数和响应内容',
  'slow-sql': '耗时累计驱动执行与结果读取，不含连接池等待和应用处理时间；绑定参数和字面量不记录，阈值通过服务配置调整',
}

export function droppedNote(kind: SystemLogKind, dropped: number | undefined): string {
  return dropped && dropped > 0 ? `本次服务运行中有 ${dropped} 条${TITLES[kind]}因队列已满或保存失败未能记录` : ''
}
