import { describe, expect, it } from 'vitest'
import { displayText, formatDate, formatDateTime, formatMoney } from './index'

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
