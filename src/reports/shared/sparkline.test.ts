import { describe, expect, it } from 'vitest'
import { areaPath, drawable, linePath, nearestIndex, sparkPoints, sparkValues, tangents } from './sparkline'

describe('sparkline', () => {
  it('draws only two or more values that differ', () => {
    expect([drawable([]), drawable([4]), drawable([2, 2, 2]), drawable([2, 3])]).toEqual([false, false, false, true])
  })

  it('takes past points only, absent as 0, rates in percent', () => {
    const pts = [{ label: 'a', r: 0.25 }, { label: 'b' }, { label: 'c', r: '0.5', future: true }]
    expect(sparkValues(pts, 'r', 'rate')).toEqual([25, 0])
    expect(sparkValues(pts, 'r', 'count')).toEqual([0.25, 0])
  })

  it('spreads x over 100 units and keeps a 3-unit margin above and below', () => {
    const p = sparkPoints([10, 30, 20], 24)
    expect(p.map((q) => q.x)).toEqual([0, 50, 100])
    expect(p.map((q) => q.y)).toEqual([21, 3, 12])
    expect(sparkPoints([5, 5], 24).map((q) => q.y)).toEqual([12, 12])
  })

  it('flattens the tangent where the curve turns or stalls, else averages the slopes', () => {
    const pts = [{ x: 0, y: 0 }, { x: 10, y: 10 }, { x: 20, y: 30 }, { x: 30, y: 0 }, { x: 40, y: 0 }]
    expect(tangents(pts)).toEqual([1, 1.5, 0, 0, 0])
  })

  it('puts control points a third of the segment along the tangents', () => {
    const d = linePath([{ x: 0, y: 0 }, { x: 30, y: 30 }])
    expect(d).toBe('M0,0 C10,10 20,20 30,30')
    expect(areaPath([{ x: 0, y: 0 }, { x: 30, y: 30 }], 24)).toBe('M0,0 C10,10 20,20 30,30 L30,24 L0,24 Z')
  })

  it.each([
    [-5, 200, 5, 0],
    [0, 200, 5, 0],
    [120, 200, 5, 2],
    [130, 200, 5, 3],
    [999, 200, 5, 4],
    [50, 200, 1, 0],
  ])('pointer at %d of %d over %d points is index %d', (at, width, n, want) => expect(nearestIndex(at, width, n)).toBe(want))
})
