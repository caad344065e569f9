import { describe, expect, it } from 'vitest'
import { PAID_AT_MESSAGE, paidAtText, readRecoveryPaidAt } from './recovery-paid-at'

describe('收号付款时间', () => {
  it.each([
    ['2026-11-25 14:30', new Date(2026, 10, 25, 14, 30)],
    ['2026-11-25T14:30', new Date(2026, 10, 25, 14, 30)],
    ['2026/1/5 09:05:30', new Date(2026, 0, 5, 9, 5, 30)],
    ['  2026-11-25  ', new Date(2026, 10, 25)],
    ['2028-02-29 00:00', new Date(2028, 1, 29)],
  ])('reads %j as a local time', (text, when) => {
    expect(readRecoveryPaidAt(text)).toEqual({ ok: true, value: when.toISOString() })
  })

  it.each(['昨天下午', '2026-13-01 10:00', '2026-02-30 10:00', '2027-02-29', '2026-11-25 24:00', '2026-11-25 14:61', '14:30', '20261125'])(
    'refuses %j',
    (text) => {
      expect(readRecoveryPaidAt(text)).toEqual({ ok: false, message: PAID_AT_MESSAGE })
    },
  )

  it('empty is no time', () => {
    expect(readRecoveryPaidAt('')).toEqual({ ok: true, value: null })
    expect(readRecoveryPaidAt(null)).toEqual({ ok: true, value: null })
  })

  it('shows a stored instant as local text, and nothing for an unreadable one', () => {
    const iso = new Date(2026, 10, 25, 14, 30).toISOString()
    expect(paidAtText(iso)).toBe('2026-11-25T14:30')
    expect(readRecoveryPaidAt(paidAtText(iso))).toEqual({ ok: true, value: iso })
    expect(paidAtText('garbage')).toBe('')
    expect(paidAtText(undefined)).toBe('')
  })
})
