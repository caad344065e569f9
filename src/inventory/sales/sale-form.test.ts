import { describe, expect, it } from 'vitest'
import { receiptAccepted, saleBody, saleFormFrom } from './sale-form'

describe('sale dialog body', () => {
  const initial = saleFormFrom({ salePrice: '100.00', orderNo: 'SO1', insured: true, insurancePayer: '卖家', insuranceFee: '3' })
  it('completing without insurance sends its fields empty even when filled', () => {
    const body = saleBody('sale-complete', { ...initial, insured: false }, initial, false)
    expect(body).toMatchObject({ insured: false, insuranceFee: '', insurancePayer: '', salePrice: '100.00', orderNo: 'SO1', installment: false })
  })
  it.each([
    ['untouched price and order number are left out', {}, []],
    ['a changed price is sent', { salePrice: '120' }, ['salePrice']],
    ['a changed order number is sent', { orderNo: 'SO2' }, ['orderNo']],
  ])('updating a completed sale: %s', (_what, change, sent) => {
    const body = saleBody('sale-update', { ...initial, ...change }, initial, true)
    expect(['salePrice', 'orderNo'].filter((k) => k in body)).toEqual(sent)
  })
  it('updating an open sale never sends price or order number', () => {
    expect('salePrice' in saleBody('sale-update', { ...initial, salePrice: '1' }, initial, false)).toBe(false)
  })
  it.each([
    [{ type: 'image/png', size: 5_242_880 }, true],
    [{ type: 'image/png', size: 5_242_881 }, false],
    [{ type: 'image/gif', size: 10 }, false],
  ])('receipt %o accepted: %s', (f, ok) => expect(receiptAccepted(f)).toBe(ok))
})
