// Sparkline geometry in a box 100 units wide and h high: a monotone cubic through the points.
import { toNumber } from './metrics'
import type { MetricKind, Num } from '../types'

export interface Point {
  x: number
  y: number
}

/** The values to draw for a card: absent counts as 0, rates are drawn in percent. */
export function sparkValues(points: { future?: boolean; [k: string]: unknown }[], key: string, kind: MetricKind): number[] {
  return points.filter((p) => p.future !== true).map((p) => {
    const n = toNumber(p[key] as Num) ?? 0
    return kind === 'rate' ? n * 100 : n
  })
}

/** Drawn only with two values or more that are not all equal. */
export function drawable(values: number[]): boolean {
  return values.length >= 2 && values.some((v) => v !== values[0])
}

export function sparkPoints(values: number[], h: number): Point[] {
  const n = values.length
  if (n === 0) return []
  const min = Math.min(...values)
  const max = Math.max(...values)
  return values.map((v, i) => ({
    x: n === 1 ? 0 : (i * 100) / (n - 1),
    y: max === min ? h / 2 : 3 + (1 - (v - min) / (max - min)) * (h - 6),
  }))
}

/** Tangents of a monotone curve: ends take their one slope, inner points the mean unless the slopes disagree. */
export function tangents(pts: Point[]): number[] {
  const n = pts.length
  if (n < 2) return pts.map(() => 0)
  const slopes: number[] = []
  for (let i = 0; i < n - 1; i++) slopes.push((pts[i + 1]!.y - pts[i]!.y) / (pts[i + 1]!.x - pts[i]!.x))
  return pts.map((_, i) => {
    if (i === 0) return slopes[0]!
    if (i === n - 1) return slopes[n - 2]!
    const a = slopes[i - 1]!
    const b = slopes[i]!
    return a === 0 || b === 0 || a > 0 !== b > 0 ? 0 : (a + b) / 2
  })
}

const r = (n: number) => Number(n.toFixed(3))

/** The curve as an SVG path. */
export function linePath(pts: Point[]): string {
  if (pts.length === 0) return ''
  const m = tangents(pts)
  let d = `M${r(pts[0]!.x)},${r(pts[0]!.y)}`
  for (let i = 0; i < pts.length - 1; i++) {
    const a = pts[i]!
    const b = pts[i + 1]!
    const w = (b.x - a.x) / 3
    d += ` C${r(a.x + w)},${r(a.y + m[i]! * w)} ${r(b.x - w)},${r(b.y - m[i + 1]! * w)} ${r(b.x)},${r(b.y)}`
  }
  return d
}

/** The area under the curve down to the bottom of the box. */
export function areaPath(pts: Point[], h: number): string {
  if (pts.length === 0) return ''
  return `${linePath(pts)} L${r(pts[pts.length - 1]!.x)},${h} L${r(pts[0]!.x)},${h} Z`
}

/** The index nearest the pointer, from its offset within the drawn width. */
export function nearestIndex(offset: number, width: number, n: number): number {
  if (n <= 1 || width <= 0) return 0
  const t = Math.min(1, Math.max(0, offset / width))
  return Math.round(t * (n - 1))
}
