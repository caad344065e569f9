import { describe, expect, it } from 'vitest'
import { overviewCards, recentSummary, share } from './overview'
import type { Overview } from '../types'

function overview(extra: Partial<Overview> = {}): Overview {
  return {
    from: '2026-03-01', to: '2026-03-03', compareFrom: '2026-02-26', compareTo: '2026-02-28', updatedAt: '',
    metrics: { salesAmount: { value: '300.00', previous: '200.00' }, refundAmount: { value: 20, previous: 10 }, recoveryCount: { value: 4, previous: 0 } },
    current: { salesCount: 3, recoveryStaff: 2, refundCount: 1, recoveryCost: '90.00', avgRecoveryCost: '22.50' },
    today: { salesAmount: '100.00' },
    trend: { points: [{ label: '03-01', salesAmount: 100 }, { label: '03-02', salesAmount: '200' }, { label: '03-03', future: true, salesAmount: 999 }] },
    recent: { points: [] },
    rankings: {},
    stock: {} as Overview['stock'],
    games: [],
    stores: [],
    ...extra,
  }
}

describe('overview cards', () => {
  it('leaves out the cost cards and their notes without the cost permission', () => {
    const cards = overviewCards(overview(), false, 'month')
    expect(cards.map((c) => c.label)).toEqual(['成交额', '回收', '退款'])
    expect(cards[1]!.note).toBe('2 位人员参与')
    expect(overviewCards(overview(), true, 'month').map((c) => c.key)).toEqual(['salesAmount', 'grossProfit', 'netProfit', 'recoveryCount', 'cashflow', 'refundAmount'])
    expect(overviewCards(overview(), true, 'month')[3]!.note).toBe('回收价 ¥90.00 · 均价 ¥22.50')
  })

  it('adds today\'s sales to the note on every period but today', () => {
    expect(overviewCards(overview(), false, 'today')[0]!.note).toBe('成交 3 个')
    expect(overviewCards(overview(), false, 'last7')[0]!.note).toBe('成交 3 个 · 今日 ¥100.00')
  })

  it('compares, titles and draws each card from past points only', () => {
    const [sales, recovery, refund] = overviewCards(overview(), false, 'month')
    expect(sales).toMatchObject({ value: '¥300.00', change: { text: '+50.0%', trend: 1 }, changeTitle: '上一周期 ¥200.00', spark: [100, 200], sparkLabels: ['03-01', '03-02'] })
    expect(recovery!.change).toBeNull()
    expect(refund).toMatchObject({ inverse: true, note: '1 笔', change: { trend: 1 } })
  })
})

describe('the thirty-day summary', () => {
  const points = [
    { label: '02-01', recoveryCount: 2, salesCount: 0, recoveryCost: '50.00' },
    { label: '02-02', recoveryCount: 0, salesCount: 3, salesAmount: '90.00' },
    { label: '02-03', recoveryCount: 2, salesCount: 3, salesAmount: '10.00' },
    { label: '02-04', future: true, recoveryCount: 9, salesCount: 9 },
  ]

  it('sums past days, takes the earliest peak, and shows the cost only with the permission', () => {
    const s = recentSummary(overview({ recent: { points } }), true)
    expect([s.recoveries, s.recoveryNote, s.sales, s.salesNote]).toEqual([4, '日均 1.3 · 有回收 2 天', 6, '日均 2.0'])
    expect(s.recoveryPeak).toEqual({ label: '02-01', note: '2 个 · ¥50.00' })
    expect(s.salesPeak).toEqual({ label: '02-02', note: '3 个 · ¥90.00' })
    expect(recentSummary(overview({ recent: { points } }), false).recoveryPeak.note).toBe('2 个')
  })

  it('shows no peak for empty days and divides by one when no day has passed', () => {
    const s = recentSummary(overview({ recent: { points: [{ label: 'x', future: true, recoveryCount: 5 }] } }), true)
    expect([s.recoveryNote, s.recoveryPeak, s.salesPeak.note]).toEqual(['日均 0.0 · 有回收 0 天', { label: '—', note: '近30天没有回收' }, '近30天没有成交'])
  })

  it('gives zero shares of an empty stock', () => {
    expect([share(0, 0), share(1, 3)]).toEqual([0, 33.3])
  })
})
