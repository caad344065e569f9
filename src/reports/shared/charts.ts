// The grouped-bar and line chart descriptions, turned into chart-renderer options.
import { formatMetric, toNumber, type DataTone } from './metrics'

export interface ChartRow {
  series: string
  x: string
  y: number | string | null | undefined
}

export interface ChartSeries {
  name: string
  color: DataTone
}

export interface ChartSpec {
  type: 'bar' | 'line'
  rows: ChartRow[]
  series: ChartSeries[]
  money?: boolean
}

/** The colours of the current theme: five data colours and the chrome around them. */
export interface ChartPalette {
  data: Record<DataTone, string>
  card: string
  border: string
  popover: string
  muted: string
}

export const MAX_LABELLED_BARS = 32

/** Rows of one series per field of the points: the shape both chart descriptions take. */
export function seriesRows<P extends Record<string, unknown>>(points: P[], x: (p: P) => string, fields: [string, string][]): ChartRow[] {
  return fields.flatMap(([name, key]) => points.map((p) => ({ series: name, x: x(p), y: toNumber(p[key]) ?? 0 })))
}

export function chartOption(spec: ChartSpec, palette: ChartPalette): Record<string, unknown> {
  const xs: string[] = []
  for (const r of spec.rows) if (!xs.includes(r.x)) xs.push(r.x)
  const money = spec.money === true
  const value = (v: unknown) => (money ? formatMetric(v, 'money') : formatMetric(v, 'count'))
  const bars = spec.type === 'bar' ? spec.rows.length : 0
  const labelled = spec.type === 'bar' && bars <= MAX_LABELLED_BARS
  const series = spec.series.map((s) => {
    const byX = new Map(spec.rows.filter((r) => r.series === s.name).map((r) => [r.x, toNumber(r.y) ?? 0]))
    const base = { name: s.name, data: xs.map((x) => byX.get(x) ?? 0), itemStyle: { color: palette.data[s.color] } }
    if (spec.type === 'line') return { ...base, type: 'line', showSymbol: true, symbolSize: 5, lineStyle: { width: 2, color: palette.data[s.color] } }
    return {
      ...base,
      type: 'bar',
      barMaxWidth: 20,
      barGap: '20%',
      label: {
        show: labelled,
        position: 'top',
        fontSize: 10,
        color: palette.muted,
        formatter: (p: { value: number }) => (p.value === 0 ? '' : value(p.value)),
      },
    }
  })
  return {
    backgroundColor: 'transparent',
    color: spec.series.map((s) => palette.data[s.color]),
    legend: { top: 0, left: 'left', textStyle: { color: palette.muted } },
    grid: { left: 8, right: 8, top: 32, bottom: 4, containLabel: true },
    tooltip: {
      trigger: 'axis',
      backgroundColor: palette.popover,
      borderColor: palette.border,
      textStyle: { color: palette.muted },
      valueFormatter: (v: unknown) => value(v),
    },
    xAxis: {
      type: 'category',
      data: xs,
      axisLine: { lineStyle: { color: palette.border } },
      axisLabel: { color: palette.muted },
    },
    yAxis: {
      type: 'value',
      splitLine: { lineStyle: { color: palette.border } },
      axisLabel: { color: palette.muted, formatter: (v: number) => (money ? `¥${v}` : String(v)) },
    },
    series,
  }
}
