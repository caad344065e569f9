// The summary strip above the table: money and stock age, then a count per state and per platform.
import type { MetricItem } from '@/core/components'
import type { AccountListAnswer } from '../types'
import { STATE_TONES } from './columns'
import { toCents } from './money'

/** Zero and missing figures are shown muted (the strip's "info" tone). */
function isBlank(value: MetricItem['value']): boolean {
  if (value === null || value === undefined || value === '' || value === '—') return true
  return toCents(value) === 0
}

function item(m: MetricItem): MetricItem {
  return isBlank(m.value) ? { ...m, tone: 'info' } : m
}

export function summaryItems(answer: AccountListAnswer | null, mayViewCost: boolean): MetricItem[] {
  const items: MetricItem[] = []
  if (mayViewCost)
    items.push(item({ key: 'totalCost', label: '库存回收价', value: answer?.totalCost ?? '0.00', unit: '元', tone: 'warning', note: '有效库存回收价合计' }))
  items.push(
    item({ key: 'totalSellingPrice', label: '库存报价', value: answer?.totalSellingPrice ?? '0.00', unit: '元', tone: 'primary', note: '有效库存报价合计' }),
  )
  const stats = answer?.stats
  if (!stats) return items
  const days = typeof stats.avgStockDays === 'number' ? stats.avgStockDays : null
  items.push(
    item({
      key: 'avgStockDays',
      label: '平均库龄',
      value: days ?? '—',
      unit: days === null ? undefined : '天',
      note: '在库账号（未出售、未作废）按收号时间计，缺失时用入库或录入时间',
    }),
  )
  if (mayViewCost && stats.expectedProfit !== undefined && stats.expectedProfit !== null)
    items.push(
      item({
        key: 'expectedProfit',
        label: '预计毛利',
        value: stats.expectedProfit,
        unit: '元',
        tone: String(stats.expectedProfit).startsWith('-') ? 'danger' : 'success',
        note: `在库账号报价减回收价合计，计入 ${stats.profitCovered ?? 0} 个同时有报价与回收价的账号`,
      }),
    )
  return items
}

export interface SummaryCount {
  key: string
  label: string
  count: number
  tone: string
  /** Only the state counts carry a dot. */
  dot: boolean
  note: string
}

/** The counts after the divider; none while loading or after a failed load. */
export function summaryCounts(answer: AccountListAnswer | null, settled: boolean): SummaryCount[] {
  const stats = answer?.stats
  if (!stats || !settled) return []
  return [
    ...(stats.statuses ?? []).map((s) => ({
      key: `s-${s.status}`,
      label: s.status,
      count: s.count,
      tone: STATE_TONES[s.status] ?? 'muted',
      dot: true,
      note: `筛选范围内「${s.status}」的账号数`,
    })),
    ...(stats.online ?? []).map((o) => ({
      key: `o-${o.channelId}`,
      label: `${o.channelName}在售`,
      count: o.count,
      tone: 'green',
      dot: false,
      note: `在${o.channelName}审核通过且未撤下的账号数`,
    })),
  ]
}
