import { describe, expect, it } from 'vitest'
import { createDots, createFrameLoop, dotCount, linkOpacity, links, stepDots, type Dot } from './backdrop'

describe('backdrop dots', () => {
  it.each([
    [520, 600, 12], // 312 000 px² / 26 000
    [260, 100, 1],
    [0, 600, 0],
    [-1, 600, 0],
  ])('%i × %i CSS px holds %i dots', (w, h, n) => {
    expect(dotCount(w, h)).toBe(n)
  })

  it('counts by the CSS area on a high-density display', () => {
    let seed = 1
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647)
    const dots = createDots(1040, 1200, 2, random)
    expect(dots).toHaveLength(12)
    for (const d of dots) {
      expect(d.x).toBeGreaterThanOrEqual(0)
      expect(d.x).toBeLessThanOrEqual(1040)
      expect(d.y).toBeLessThanOrEqual(1200)
    }
  })

  it('bounces dots back inside the area', () => {
    const dots: Dot[] = [{ x: 99, y: 1, vx: 3, vy: -3 }]
    stepDots(dots, 100, 100)
    expect(dots[0]).toEqual({ x: 100, y: 0, vx: -3, vy: 3 })
    stepDots(dots, 100, 100)
    expect(dots[0]).toEqual({ x: 97, y: 3, vx: -3, vy: 3 })
  })
})

describe('backdrop lines', () => {
  it.each([
    [0, 0.18],
    [65, 0.09],
    [129, (1 - 129 / 130) * 0.18],
    [130, 0],
    [400, 0],
  ])('at distance %i the line opacity is %f', (d, opacity) => {
    expect(linkOpacity(d)).toBeCloseTo(opacity, 10)
  })

  it('joins only pairs closer than the scaled distance', () => {
    const dots: Dot[] = [
      { x: 0, y: 0, vx: 0, vy: 0 },
      { x: 200, y: 0, vx: 0, vy: 0 },
      { x: 0, y: 250, vx: 0, vy: 0 },
    ]
    // at pixel ratio 2 the reach is 260 device px: (0,1) at 200 and (0,2) at 250 join, (1,2) at 320 does not
    const found = links(dots, 260)
    expect(found.map((l) => [l.a, l.b])).toEqual([
      [0, 1],
      [0, 2],
    ])
    expect(found[0]!.opacity).toBeCloseTo((1 - 200 / 260) * 0.18, 10)
    expect(links(dots, 130)).toEqual([])
  })
})

describe('frame loop', () => {
  it('draws once per frame and stops for good', () => {
    const queue = new Map<number, () => void>()
    let next = 1
    const frames = {
      request: (cb: () => void) => {
        queue.set(next, cb)
        return next++
      },
      cancel: (id: number) => void queue.delete(id),
    }
    const runFrame = () => {
      const pending = [...queue.entries()]
      queue.clear()
      for (const [, cb] of pending) cb()
    }
    let drawn = 0
    const loop = createFrameLoop(() => drawn++, frames)
    loop.start()
    loop.start()
    runFrame()
    runFrame()
    expect(drawn).toBe(2)
    loop.stop()
    expect(queue.size).toBe(0)
    runFrame()
    expect(drawn).toBe(2)
    expect(loop.running).toBe(false)
  })
})
