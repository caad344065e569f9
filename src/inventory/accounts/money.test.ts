import { describe, expect, it } from 'vitest'
import { expectedProfit, fromCents, margin, sumMoney, toCents } from './money'

describe('money in cents', () => {
  it.each([
    ['180.00', 18000],
    ['0.1', 10],
    ['-20.5', -2050],
    ['19.995', 2000],
    ['', null],
    ['abc', null],
    ['1e3', null],
  ])('%s → %s', (text, cents) => {
    expect(toCents(text)).toBe(cents)
  })

  it('sums without floating-point drift', () => {
    expect(sumMoney(['0.10', '0.20', '', '0.30'])).toBe('0.60')
    expect(fromCents(-5)).toBe('-0.05')
    expect(expectedProfit('100.10', '80.20')).toBe('19.90')
    expect(expectedProfit('100.00', '')).toBeUndefined()
  })

  it.each([
    ['100.00', '80.00', { percent: 20, fill: 20, tone: 'warning', profit: '20.00' }],
    ['100.00', '120.00', { percent: -20, fill: 0, tone: 'danger', profit: '-20.00' }],
    ['100.00', '70.00', { percent: 30, fill: 30, tone: 'success', profit: '30.00' }],
    ['100.00', '90.50', { percent: 10, fill: 10, tone: 'warning', profit: '9.50' }],
    ['100.00', '-50.00', { percent: 150, fill: 100, tone: 'success', profit: '150.00' }],
    ['0.00', '10.00', null],
    ['100.00', '', null],
  ])('margin of %s over cost %s', (price, cost, expected) => {
    expect(margin(price, cost)).toEqual(expected)
  })
})
