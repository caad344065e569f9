// Formatting and comparing the figures of the overview and the report.
import type { MetricKind, Num } from '../types'

export const DASH = '—'

/** A travelling number as a number; null when empty or not numeric. */
export function toNumber(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null
  const n = typeof value === 'number' ? value : Number(String(value).trim())
  return Number.isFinite(n) && String(value).trim() !== '' ? n : null
}

const grouped = new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 20 })
const money = new Intl.NumberFormat('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 2 })

export function formatMetric(value: unknown, kind: MetricKind | string = 'count'): string {
  if (value === null || value === undefined || value === '') return DASH
  const n = toNumber(value)
  if (n === null) return String(value)
  if (kind === 'money') return `¥${money.format(n)}`
  if (kind === 'rate') return `${(n * 100).toFixed(2)}%`
  if (kind === 'days') return n.toFixed(1)
  return grouped.format(n)
}

export interface MetricChange {
  text: string
  trend: -1 | 0 | 1
}

const sign = (d: number): -1 | 0 | 1 => (d > 0 ? 1 : d < 0 ? -1 : 0)

export function metricChange(value: Num, previous: Num, kind: MetricKind | string = 'count'): MetricChange | null {
  const v = toNumber(value)
  const p = toNumber(previous)
  if (v === null || p === null) return null
  if (kind === 'rate') {
    const d = (v - p) * 100
    // Rounded first, so -0.001 points reads "+0.00" with a neutral trend rather than "-0.00".
    const shown = Number(d.toFixed(2))
    return { text: `${shown >= 0 ? '+' : ''}${shown.toFixed(2)} 个百分点`, trend: sign(shown) }
  }
  if (p === 0) return null
  const d = ((v - p) / Math.abs(p)) * 100
  const shown = Number(d.toFixed(1))
  return { text: `${shown >= 0 ? '+' : ''}${shown.toFixed(1)}%`, trend: sign(shown) }
}

/** Whether a change is good (green), bad (pink) or neither. */
export function changeMood(change: MetricChange | null, inverse = false): 'good' | 'bad' | 'neutral' {
  if (!change || change.trend === 0) return 'neutral'
  return change.trend > 0 !== inverse ? 'good' : 'bad'
}

/** The change badge's hover title: "上一周期 {previous}" with the unit when there is a previous value. */
export function previousTitle(previous: Num, kind: MetricKind | string, unit?: string): string {
  const text = formatMetric(previous, kind)
  return `上一周期 ${text}${unit && toNumber(previous) !== null && text !== DASH ? ` ${unit}` : ''}`
}

/** Data tones of the five metric families. */
export const METRIC_TONES = {
  sales: 'blue',
  profit: 'green',
  recovery: 'orange',
  refund: 'pink',
  stock: 'purple',
} as const

export type DataTone = 'blue' | 'brand' | 'cyan' | 'green' | 'grey' | 'orange' | 'pink' | 'purple' | 'yellow'
