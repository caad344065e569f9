import { describe, expect, it } from 'vitest'
import { displayText, formatDate, formatDateTime, formatMoney, localDay, localDayStart } from './index'
import { inTimeZone } from './testing'

describe('shared formatting', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    ['', '—'],
    [0, '0'],
    [false, 'false'],
    ['文本', '文本'],
  ])('cell text of %j is %j', (value, text) => {
    expect(displayText(value)).toBe(text)
  })

  it.each([
    ['180', '¥180.00'],
    ['180.5', '¥180.50'],
    [12.345, '¥12.35'],
    ['-3', '¥-3.00'],
    ['面议', '¥面议'],
    ['  ', '¥  '],
    [null, '—'],
    ['', '—'],
  ])('money %j reads %j', (value, text) => {
    expect(formatMoney(value)).toBe(text)
  })

  it('formats dates locally in the zh-CN style and keeps unreadable text', () => {
    const at = new Date(2026, 2, 5, 14, 7, 9)
    expect(formatDate(at.toISOString())).toBe('2026/03/05')
    expect(formatDateTime(at.toISOString())).toBe('2026/03/05 14:07:09')
    // a calendar day is not shifted by the time zone
    expect(formatDate('2026-01-01')).toBe('2026/01/01')
    expect(formatDateTime(new Date(2026, 0, 1, 0, 0, 0))).toBe('2026/01/01 00:00:00')
    expect(formatDate('not a date')).toBe('not a date')
    expect(formatDate('180')).toBe('180')
    expect(formatDateTime(Date.UTC(2026, 0, 1))).toBe(formatDateTime(new Date(Date.UTC(2026, 0, 1))))
    expect(formatDate(null)).toBe('—')
    expect(formatDateTime('')).toBe('—')
  })
})

describe('date-only values as local days', () => {
  // The fault shows only east of UTC: a day stored as its local midnight is the previous UTC date.
  inTimeZone('Asia/Shanghai')

  it.each([
    ['2026-10-31T16:00:00Z', '2026-11-01'], // the local midnight of 11-01, as the service answers it
    ['2026-10-31T15:59:59.000Z', '2026-10-31'],
    ['2026-11-01', '2026-11-01'],
    ['2026-02-30', ''],
    ['', ''],
    [null, ''],
    ['下周', ''],
  ])('%s is shown as the day %s', (stored, day) => {
    expect(localDay(stored)).toBe(day)
  })

  it.each([
    ['2026-11-01', '2026-10-31T16:00:00.000Z'],
    ['2024-02-29', '2024-02-28T16:00:00.000Z'],
    ['2026-02-30', null],
    ['', null],
    ['2026-11-01T00:00', null],
  ])('a picked %s is stored as %s', (day, instant) => {
    expect(localDayStart(day)).toBe(instant)
  })

  it('round-trips a picked day', () => {
    expect(localDay(localDayStart('2026-12-31'))).toBe('2026-12-31')
    expect(localDay(localDayStart('2026-01-01'))).toBe('2026-01-01')
  })
})
