// The statistics page's rules: tabs, the business report's cards, columns and store shares, the
// hidden-columns setting, and how analysis tables gather into panels.
import { formatMetric, METRIC_TONES, toNumber } from '../shared/metrics'
import type { AnalysisTab, AnalysisTable, AppliedQuery, ColumnKind, MetricKind, ReportAnswer, ReportRow } from '../types'

export type StatisticsTab = 'report' | AnalysisTab

export const STATISTICS_TABS: { value: StatisticsTab; label: string }[] = [
  { value: 'report', label: '经营报表' },
  { value: 'sales', label: '销售' },
  { value: 'recovery', label: '回收' },
  { value: 'stock', label: '库存' },
  { value: 'stores', label: '店铺' },
  { value: 'pricing', label: '定价' },
  { value: 'staff', label: '人员绩效' },
  { value: 'after-sale', label: '售后与财务' },
]

export function tabFromQuery(tab: unknown): StatisticsTab {
  return STATISTICS_TABS.find((t) => t.value === tab)?.value ?? 'report'
}

export const COST_KEYS = new Set([
  'costPrice', 'cost', 'totalCost', 'stockCost', 'recoveryCost', 'avgRecoveryCost', 'profit', 'profitRate', 'profitPendingCount',
  'avgProfit', 'salesCost', 'grossProfit', 'grossProfitRate', 'avgGrossProfit', 'netProfit', 'expectedProfit', 'agedCost', 'cashflow',
  'lossCount', 'inTransitCost',
])

export type ReportGroup = 'recovery' | 'sales' | 'profit' | 'refund' | 'stock'
export const GROUPS: Record<ReportGroup, { title: string; tone: string }> = {
  recovery: { title: '回收', tone: METRIC_TONES.recovery },
  sales: { title: '销售', tone: METRIC_TONES.sales },
  profit: { title: '利润', tone: METRIC_TONES.profit },
  refund: { title: '退款', tone: METRIC_TONES.refund },
  stock: { title: '库存', tone: METRIC_TONES.stock },
}

export interface ReportColumn {
  group: ReportGroup
  key: string
  kind: MetricKind
  title: string
  help?: string
}

const col = (group: ReportGroup, key: string, kind: MetricKind, title: string, help?: string): ReportColumn => ({ group, key, kind, title, help })

export const REPORT_COLUMNS: ReportColumn[] = [
  col('recovery', 'recoveryCount', 'count', '收号数量', '按真实入库时间统计，作废号不计'),
  col('recovery', 'recoveryCost', 'money', '回收价', '回收价未知的账号不作 0 计入'),
  col('recovery', 'avgRecoveryCost', 'money', '平均回收价'),
  col('sales', 'salesCount', 'count', '销售数量'),
  col('sales', 'salesAmount', 'money', '销售额', '出售价待确认的订单只计单数，不计金额'),
  col('sales', 'avgSale', 'money', '平均销售额'),
  col('profit', 'grossProfit', 'money', '毛利', '出售价 − 回收价，不扣平台手续费，只统计出售价与回收价都已知的订单'),
  col('profit', 'profit', 'money', '净利润', '毛利 − 卖方承担的佣金、代售费和包赔费用，只统计金额都已确定的订单'),
  col('profit', 'profitPendingCount', 'count', '净利润待确认', '缺少出售价或回收价的订单数'),
  col('profit', 'avgProfit', 'money', '平均净利润'),
  col('profit', 'profitRate', 'rate', '净利润率'),
  col('profit', 'lossCount', 'count', '亏损单数', '毛利小于 0 的成交数'),
  col('profit', 'cashflow', 'money', '现金流', '销售额 − 收号回收价 − 退款 − 赔偿'),
  col('refund', 'refundAmount', 'money', '退款金额'),
  col('refund', 'refundCount', 'count', '退款笔数'),
  col('refund', 'compensationAmount', 'money', '赔偿金额', '售后单部分赔偿，按处理完成时间归属'),
  col('stock', 'stockCount', 'count', '库存数量', '时段结束时的在库账号数；合计行为最后一个时段的值'),
  col('stock', 'stockCost', 'money', '库存金额'),
  col('stock', 'inTransitCount', 'count', '在途账号', '时段结束时出售中的账号数'),
  col('stock', 'inTransitCost', 'money', '在途资金', '时段结束时出售中账号的回收价合计'),
]

/** The columns a user may see at all. */
export function permittedColumns(cost: boolean): ReportColumn[] {
  return REPORT_COLUMNS.filter((c) => cost || !COST_KEYS.has(c.key))
}

export interface GroupCaption {
  title: string
  tone: string
  span: number
}

/** The row above the column titles: runs of one group share a caption; the store columns share one. */
export function groupCaptions(columns: ReportColumn[], storeCount: number): GroupCaption[] {
  const out: GroupCaption[] = []
  let last: ReportGroup | null = null
  for (const c of columns) {
    if (c.group === last) out[out.length - 1]!.span++
    else out.push({ title: GROUPS[c.group].title, tone: GROUPS[c.group].tone, span: 1 })
    last = c.group
  }
  if (storeCount > 0) out.push({ title: '各店铺销售额', tone: 'grey', span: storeCount })
  return out
}

/** Whether a visible column starts its group (it gets a left rule). */
export function startsGroup(columns: ReportColumn[], i: number): boolean {
  return i === 0 || columns[i - 1]!.group !== columns[i]!.group
}

export interface ReportCard {
  key: string
  label: string
  kind: MetricKind
  unit: string
  tone: string
  value: string
  note: string
  spark: number[]
  sparkLabels: string[]
}

const n = (r: ReportRow | undefined, k: string) => toNumber(r?.[k]) ?? 0
const money = (v: unknown) => formatMetric(v, 'money')

export function reportCards(a: ReportAnswer, cost: boolean): ReportCard[] {
  const t = a.total
  const refund = (r: ReportRow | undefined) => n(r, 'refundAmount') + n(r, 'compensationAmount')
  // Both unknown stays unknown rather than reading as ¥0.00.
  const refundTotal = (r: ReportRow | undefined) =>
    toNumber(r?.refundAmount) === null && toNumber(r?.compensationAmount) === null ? null : refund(r)
  const defs: (Omit<ReportCard, 'value' | 'spark' | 'sparkLabels' | 'tone'> & { tone: keyof typeof METRIC_TONES; cost?: boolean; show?: 'cost' | 'plain'; of?: (r: ReportRow | undefined) => number })[] = [
    // The average recovery price is a cost figure too, so without the permission this card has no note.
    { key: 'recoveryCount', label: '收号', kind: 'count', unit: '个', tone: 'recovery', note: cost ? `回收价 ${money(t.recoveryCost)}` : '' },
    { key: 'salesAmount', label: '销售额', kind: 'money', unit: '', tone: 'sales', note: `销售 ${formatMetric(t.salesCount, 'count')} 单` },
    { key: 'grossProfit', label: '毛利', kind: 'money', unit: '', tone: 'profit', cost: true, note: `亏损 ${n(t, 'lossCount')} 单` },
    { key: 'profit', label: '净利润', kind: 'money', unit: '', tone: 'profit', cost: true, note: `净利润率 ${formatMetric(t.profitRate, 'rate')}` },
    { key: 'cashflow', label: '现金流', kind: 'money', unit: '', tone: 'stock', cost: true, note: `期末在途 ${money(t.inTransitCost)}` },
    { key: 'refundAmount', label: '退款', kind: 'money', unit: '', tone: 'refund', of: refund, note: `退款 ${money(t.refundAmount)} · 赔偿 ${money(t.compensationAmount)}` },
    { key: 'stockCount', label: '期末库存', kind: 'count', unit: '个', tone: 'stock', show: 'plain', note: `在途 ${formatMetric(t.inTransitCount, 'count')} 个` },
  ]
  return defs
    .filter((d) => (cost ? d.show !== 'plain' : !d.cost))
    .map((d) => {
      const value = d.key === 'refundAmount' ? refundTotal(t) : t?.[d.key]
      return {
        key: d.key, label: d.label, kind: d.kind, unit: d.unit, note: d.note, tone: METRIC_TONES[d.tone],
        value: formatMetric(value as never, d.kind),
        spark: a.rows.map((r) => (d.of ? d.of(r) : n(r, d.key))),
        sparkLabels: a.rows.map((r) => r.label),
      }
    })
}

export interface StoreShare {
  id: string
  name: string
  amount: number
  share: number
}

export function storeShares(a: ReportAnswer): StoreShare[] {
  const sales = a.total?.storeSales ?? {}
  const list = (a.stores ?? []).map((s) => ({ id: s.id, name: s.name, amount: toNumber(sales[s.id]) ?? 0 }))
  const sum = list.reduce((s, x) => s + x.amount, 0)
  return list
    .sort((x, y) => y.amount - x.amount)
    .map((x) => ({ ...x, share: sum > 0 ? Math.round((x.amount / sum) * 1000) / 10 : 0 }))
}

// ---- the hidden-columns setting, kept per user ----

export const HIDDEN_COLUMNS_KEY = 'statistics-report:hidden-columns'

export function hiddenColumnsKey(actorId: string | null | undefined): string {
  return `${HIDDEN_COLUMNS_KEY}:${actorId ?? ''}`
}

/** The stored list, or empty when there is none or it cannot be read. */
export function readHiddenColumns(storage: Pick<Storage, 'getItem'> | null, key: string): string[] {
  try {
    const v: unknown = JSON.parse(storage?.getItem(key) ?? '[]')
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []
  } catch {
    return []
  }
}

export function writeHiddenColumns(storage: Pick<Storage, 'setItem'> | null, key: string, hidden: string[]): void {
  try {
    storage?.setItem(key, JSON.stringify(hidden))
  } catch {
    // a full or refused store keeps the choice for this session only
  }
}

// ---- filters and analysis ----

/** The applied query from the filter bar's values: ids as text, empty values left out. */
export function appliedQuery(values: Record<string, unknown>): AppliedQuery {
  const q: AppliedQuery = {}
  for (const k of ['from', 'to', 'gameId', 'vendor', 'employeeId'] as const) {
    const v = values[k]
    if (v !== null && v !== undefined && v !== '') q[k] = String(v)
  }
  return q
}

export const hasDates = (q: AppliedQuery) => Boolean(q.from && q.to)

const zh = new Intl.Collator('zh-CN')

export function vendorOptions(games: { vendor?: unknown }[]): { value: string; label: string }[] {
  const set = new Set<string>()
  for (const g of games) {
    const v = typeof g.vendor === 'string' ? g.vendor.trim() : ''
    if (v) set.add(v)
  }
  return [...set].sort(zh.compare).map((v) => ({ value: v, label: v }))
}

/** Full-width commas become commas and blanks go: "500， 1000" is "500,1000". */
export function normaliseBands(text: string): string {
  return text.replace(/，/g, ',').replace(/\s+/g, '')
}

export function heatLevel(count: number, max: number): number {
  if (!count || !max) return 0
  return Math.min(5, Math.ceil((count / max) * 5))
}

export interface TablePanel {
  key: string
  title: string
  tables: AnalysisTable[]
  span: number
}

const WIDTHS: Record<string, number> = { age: 6, coverage: 6, pl: 8, settleStatus: 4 }

/** Tables in answer order; those sharing a group share one panel with a tab each. */
export function tablePanels(tables: AnalysisTable[]): TablePanel[] {
  const panels: TablePanel[] = []
  const byGroup = new Map<string, TablePanel>()
  for (const t of tables) {
    if (t.group) {
      const found = byGroup.get(t.group)
      if (found) {
        found.tables.push(t)
        continue
      }
      const p = { key: `group:${t.group}`, title: t.groupTitle || t.title, tables: [t], span: 12 }
      byGroup.set(t.group, p)
      panels.push(p)
    } else {
      panels.push({ key: t.key, title: t.title, tables: [t], span: WIDTHS[t.key] ?? 12 })
    }
  }
  return panels
}

export const CARD_TONES: Record<ColumnKind, string> = { count: 'blue', days: 'purple', money: 'green', rate: 'orange', text: 'grey' }
