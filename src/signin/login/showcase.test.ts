import { describe, expect, it, vi } from 'vitest'
import {
  advanceFeed,
  cardPair,
  countUpValue,
  createShowcaseClock,
  initialFeed,
  MAX_FEED_ROWS,
  nextCardIndex,
  relativeTime,
  sparklinePath,
} from './showcase'

describe('count-up', () => {
  it.each([
    [0, 0],
    [-50, 0],
    [700, 88], // half the time, cubic ease-out: 1 - 0.5³ = 0.875
    [1400, 100],
    [5000, 100],
  ])('at %i ms of 1400 shows %i of 100', (elapsed, value) => {
    expect(countUpValue(100, elapsed)).toBe(value)
  })

  it('never goes backwards', () => {
    let last = -1
    for (let t = 0; t <= 1400; t += 50) {
      const v = countUpValue(1234, t)
      expect(v).toBeGreaterThanOrEqual(last)
      last = v
    }
    expect(last).toBe(1234)
  })
})

describe('relative time', () => {
  it.each([
    [0, '刚刚'],
    [59_999, '刚刚'],
    [60_000, '1 分钟前'],
    [59 * 60_000 + 59_000, '59 分钟前'],
    [60 * 60_000, '1 小时前'],
    [5 * 3_600_000 + 1, '5 小时前'],
    [-10_000, '刚刚'],
  ])('%i ms ago → %s', (age, text) => {
    expect(relativeTime(age)).toBe(text)
  })
})

describe('feed', () => {
  it('puts each new row on top and raises the day counter', () => {
    const start = initialFeed(1_000_000)
    const next = advanceFeed(start, 2_000_000)
    expect(next.rows[0]!.at).toBe(2_000_000)
    expect(next.rows.slice(1)).toEqual(start.rows)
    expect(next.day).toBe(start.day + 1)
    expect(new Set(next.rows.map((r) => r.id)).size).toBe(next.rows.length)
  })

  it(`keeps at most ${MAX_FEED_ROWS} rows, dropping the oldest`, () => {
    let s = initialFeed(0)
    for (let i = 1; i <= 40; i++) s = advanceFeed(s, i)
    expect(s.rows).toHaveLength(24)
    expect(s.rows[0]!.at).toBe(40)
    expect(s.rows[23]!.at).toBe(17)
  })
})

describe('account cards', () => {
  it('advance by two and wrap round', () => {
    const cards = ['a', 'b', 'c', 'd', 'e']
    const seen: string[][] = []
    let i = 0
    for (let n = 0; n < 4; n++) {
      seen.push(cardPair(cards, i))
      i = nextCardIndex(i, cards.length)
    }
    expect(seen).toEqual([
      ['a', 'b'],
      ['c', 'd'],
      ['e', 'a'],
      ['b', 'c'],
    ])
  })
})

describe('sparkline', () => {
  it('spans the box with the largest value at the top', () => {
    expect(sparklinePath([1, 3, 2], 100, 20)).toBe('M0,20 L50,0 L100,10')
  })
  it('draws a flat line for equal values', () => {
    expect(sparklinePath([4, 4], 10, 8)).toBe('M0,8 L10,8')
  })
})

describe('showcase clock', () => {
  it('ticks the feed every 3200 ms and the cards every 6000 ms, and stops both', () => {
    vi.useFakeTimers()
    try {
      const onFeed = vi.fn()
      const onCards = vi.fn()
      const clock = createShowcaseClock({ onFeed, onCards })
      clock.start()
      clock.start() // a second start adds no timers
      vi.advanceTimersByTime(12_800)
      expect(onFeed).toHaveBeenCalledTimes(4)
      expect(onCards).toHaveBeenCalledTimes(2)
      clock.stop()
      expect(clock.running).toBe(false)
      vi.advanceTimersByTime(60_000)
      expect(onFeed).toHaveBeenCalledTimes(4)
      expect(onCards).toHaveBeenCalledTimes(2)
      expect(vi.getTimerCount()).toBe(0)
    } finally {
      vi.useRealTimers()
    }
  })
})
