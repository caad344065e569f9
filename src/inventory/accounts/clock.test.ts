import { describe, expect, it } from 'vitest'
import { countdownText, daysSince } from './clock'

describe('day counts and the countdown', () => {
  const now = Date.parse('2026-03-10T12:00:00Z')
  it.each([
    ['2026-03-01T12:00:00Z', 9],
    ['2026-03-10T11:59:00Z', 0],
    ['2026-03-11T00:00:00Z', 0],
    ['nonsense', undefined],
    ['', undefined],
  ])('days since %s', (t, d) => {
    expect(daysSince(t, now)).toBe(d)
  })

  it.each([
    ['2026-03-10T11:00:00Z', '已到点，等待执行'],
    ['2026-03-10T12:00:30Z', '还有 1 分'],
    ['2026-03-10T14:05:00Z', '还有 2 小时 5 分'],
    ['2026-03-12T15:00:00Z', '还有 2 天 3 小时'],
  ])('countdown to %s', (at, text) => {
    expect(countdownText(at, now)).toBe(text)
  })
})
