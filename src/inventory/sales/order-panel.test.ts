import { describe, expect, it } from 'vitest'
import { adoptOrderAddress, readStatuses } from './order-panel'
import { orderStoreName, salesRowActions } from './rules'
import type { SalesOrder } from './api'

const ALL = ['处理中', '已完成', '已退款', '已取消']

describe('order panel address and stored boxes', () => {
  it.each([
    ['another tab', { tab: 'manage', status: '已退款' }, ['处理中'], null],
    ['nothing to adopt', { tab: 'sales' }, ['处理中'], null],
    ['a known status joins the chosen, in their order', { tab: 'sales', status: '已退款' }, ['已取消', '处理中'], { statuses: '处理中,已退款,已取消' }],
    ['an unknown status is ignored', { tab: 'sales', status: '作废', keyword: ' A001 ' }, ['处理中'], { keyword: 'A001', statuses: '处理中' }],
    ['an already chosen status stays once', { tab: 'sales', status: '处理中' }, ['处理中'], { statuses: '处理中' }],
  ])('%s', (_, query, chosen, filters) => {
    const a = adoptOrderAddress(query, 'sales', ALL, chosen)
    expect(a && a.filters).toEqual(filters)
    if (a) expect(a.query).toEqual({ tab: 'sales' })
  })

  it.each([
    [null, ['处理中', '已完成']],
    ['not json', ['处理中', '已完成']],
    ['{"a":1}', ['处理中', '已完成']],
    ['[]', []],
    ['["已取消","其他","处理中"]', ['处理中', '已取消']],
  ])('stored %s reads as %j', (text, want) => {
    expect(readStatuses(text, ALL, ['处理中', '已完成'])).toEqual(want)
  })
})

describe('sales rows', () => {
  const order = (o: Partial<SalesOrder>, account: Partial<SalesOrder['account']> = {}): SalesOrder =>
    ({
      status: '已完成', settleStatus: '待结算', payableAmount: '100.00', settlements: [], refundedAmount: null,
      ...o,
      account: { id: 'a', number: 'A1', status: '已售出', accountStatus: '正常', ...account },
    }) as SalesOrder
  const keys = (o: SalesOrder, held: string[]) => salesRowActions(o, (k) => held.includes(k)).map((a) => a.key)
  const every = ['account.sell', 'account.after-sale-create', 'account.sales-update', 'account.sales-revoke', 'account.sales-settle']

  it.each([
    ['open sale', order({ status: '处理中', payableAmount: null }, { status: '出售中' }), every, ['sale-complete', 'sale-cancel', 'after-sale-open', 'sale-update', 'detail']],
    ['completed, unsettled', order({}), every, ['after-sale-open', 'sale-update', 'sale-revoke', 'settle', 'detail']],
    ['settled in part: no revoke', order({ settleStatus: '部分结算', settlements: [{} as never] }), every, ['after-sale-open', 'sale-update', 'settle', 'detail']],
    ['refunded: settle only', order({ status: '已退款', refundedAmount: '10.00' }), every, ['settle', 'detail']],
    ['voided account: no after-sale', order({}, { accountStatus: '作废号' }), every, ['sale-update', 'sale-revoke', 'settle', 'detail']],
    ['over-settled: nothing to settle', order({ settleStatus: '超额结算', settlements: [{} as never] }), every, ['after-sale-open', 'sale-update', 'detail']],
    ['without keys', order({ status: '处理中' }, { status: '出售中' }), [], ['detail']],
  ])('%s', (_, o, held, want) => {
    expect(keys(o, held)).toEqual(want)
  })

  it.each([
    ['螃蟹·星河一店', '星河一店'],
    ['选号页', '选号页'],
    ['盼之', '盼之'],
  ])('the store of %s is %s', (channel, store) => expect(orderStoreName(channel)).toBe(store))
})
