// What the overview shows from one answer: the metric cards, the thirty-day summary and the stock lines.
import { formatMetric, METRIC_TONES, metricChange, previousTitle, toNumber, type MetricChange } from '../shared/metrics'
import { sparkValues } from '../shared/sparkline'
import type { MetricKind, Overview, OverviewRange, TrendPoint } from '../types'

export interface CardView {
  key: string
  label: string
  help: string
  kind: MetricKind
  unit: string
  tone: string
  inverse: boolean
  value: string
  change: MetricChange | null
  changeTitle: string
  note: string
  spark: number[]
  sparkLabels: string[]
}

interface CardDef {
  key: string
  label: string
  kind: MetricKind
  unit?: string
  cost: boolean
  tone: keyof typeof METRIC_TONES
  inverse?: boolean
  help: string
  note: (o: Overview, cost: boolean, range: OverviewRange) => string
}

const m = (v: unknown) => formatMetric(v, 'money')
const zero = (v: unknown) => formatMetric(toNumber(v) ?? 0, 'count')

export const OVERVIEW_CARDS: CardDef[] = [
  {
    key: 'salesAmount', label: '成交额', kind: 'money', cost: false, tone: 'sales',
    help: '只计已售出，按成交时间归属；出售价待确认的只计单数',
    note: (o, _c, range) => `成交 ${formatMetric(o.current.salesCount, 'count')} 个${range === 'today' ? '' : ` · 今日 ${m(o.today?.salesAmount)}`}`,
  },
  {
    key: 'grossProfit', label: '毛利', kind: 'money', cost: true, tone: 'profit',
    help: '出售价 − 回收价，只计两者都已知的成交，不扣平台手续费',
    note: (o) => `毛利率 ${formatMetric(o.current.grossProfitRate, 'rate')} · 亏损 ${zero(o.current.grossLossCount)} 个`,
  },
  {
    key: 'netProfit', label: '净利润', kind: 'money', cost: true, tone: 'profit',
    help: '售价 − 回收价 − 平台佣金、代售费、卖家承担包赔 − 退款与赔偿；不含其他费用',
    note: (o) => `费用待确认 ${zero(o.current.netPendingCount)} 笔未计入`,
  },
  {
    key: 'recoveryCount', label: '回收', kind: 'count', unit: '个', cost: false, tone: 'recovery',
    help: '按真实入库时间统计，作废号不计',
    note: (o, cost) =>
      cost
        ? `回收价 ${m(o.current.recoveryCost)} · 均价 ${m(o.current.avgRecoveryCost)}`
        : `${formatMetric(o.current.recoveryStaff, 'count')} 位人员参与`,
  },
  {
    key: 'cashflow', label: '现金流', kind: 'money', cost: true, tone: 'stock',
    help: '本期成交额 − 本期收号回收价 − 本期退款与赔偿',
    note: () => '成交额 − 回收价 − 退款',
  },
  {
    key: 'refundAmount', label: '退款', kind: 'money', cost: false, tone: 'refund', inverse: true,
    help: '售后退款退号与赔偿金额，按退款或处理完成时间归属',
    note: (o) => `${formatMetric(o.current.refundCount, 'count')} 笔`,
  },
]

export function overviewCards(o: Overview, cost: boolean, range: OverviewRange): CardView[] {
  const points = o.trend?.points ?? []
  const past = points.filter((p) => p.future !== true)
  return OVERVIEW_CARDS.filter((d) => cost || !d.cost).map((d) => {
    const pair = o.metrics?.[d.key]
    return {
      key: d.key, label: d.label, help: d.help, kind: d.kind, unit: d.unit ?? '', tone: METRIC_TONES[d.tone], inverse: d.inverse === true,
      value: formatMetric(pair?.value, d.kind),
      change: metricChange(pair?.value, pair?.previous, d.kind),
      changeTitle: previousTitle(pair?.previous, d.kind, d.unit),
      note: d.note(o, cost, range),
      spark: sparkValues(points, d.key, d.kind),
      sparkLabels: past.map((p) => p.label),
    }
  })
}

export interface Peak {
  label: string
  note: string
}

export interface RecentSummary {
  recoveries: number
  recoveryNote: string
  sales: number
  salesNote: string
  recoveryPeak: Peak
  salesPeak: Peak
  points: TrendPoint[]
}

const num = (p: TrendPoint, k: string) => toNumber(p[k]) ?? 0

/** The day with the highest value, the earliest on ties; null when the highest is 0. */
function peak(points: TrendPoint[], key: string): TrendPoint | null {
  let best: TrendPoint | null = null
  for (const p of points) if (num(p, key) > (best ? num(best, key) : 0)) best = p
  return best
}

export function recentSummary(o: Overview, cost: boolean): RecentSummary {
  const points = (o.recent?.points ?? []).filter((p) => p.future !== true)
  const n = points.length || 1
  const sum = (k: string) => points.reduce((s, p) => s + num(p, k), 0)
  const recoveries = sum('recoveryCount')
  const sales = sum('salesCount')
  const withRecovery = points.filter((p) => num(p, 'recoveryCount') > 0).length
  const rp = peak(points, 'recoveryCount')
  const sp = peak(points, 'salesCount')
  return {
    recoveries,
    recoveryNote: `日均 ${(recoveries / n).toFixed(1)} · 有回收 ${withRecovery} 天`,
    sales,
    salesNote: `日均 ${(sales / n).toFixed(1)}`,
    recoveryPeak: rp
      ? { label: rp.label, note: `${num(rp, 'recoveryCount')} 个${cost ? ` · ${m(rp.recoveryCost)}` : ''}` }
      : { label: '—', note: '近30天没有回收' },
    salesPeak: sp ? { label: sp.label, note: `${num(sp, 'salesCount')} 个 · ${m(sp.salesAmount)}` } : { label: '—', note: '近30天没有成交' },
    points,
  }
}

/** Share of a part in percent with one decimal, 0 when there is no whole. */
export function share(part: number, whole: number): number {
  return whole > 0 ? Math.round((part / whole) * 1000) / 10 : 0
}

export const STATUS_TONES: Record<string, string> = { 出售中: 'green', 已上架: 'blue', 待上架: 'cyan', 问题号: 'pink' }
