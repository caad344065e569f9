import { describe, expect, it } from 'vitest'
import type { GameAccount } from '../types'
import { offeredActions, primaryAction, settleable } from './actions'

const base: GameAccount = { id: 'a', number: 'A1', version: 1, gameId: 'g', status: '待上架', accountStatus: '正常' }
const all = () => true
const keys = (a: Partial<GameAccount>, can: (k: string) => boolean = all, tab = 'manage', mayEdit = true) =>
  offeredActions({ ...base, ...a }, { can, mayEdit, tab }).map((x) => x.key)

describe('row actions', () => {
  it.each([
    [{}, ['after-sale-open', 'edit', 'mark-problem', 'void', 'list', 'copy-product']],
    [{ status: '已上架' }, ['sell', 'after-sale-open', 'edit', 'mark-problem', 'void', 'list', 'delist', 'renovate', 'sync', 'copy-product']],
    [{ status: '出售中', saleListingId: 'l' }, ['sale-complete', 'sale-update', 'sale-cancel', 'after-sale-open', 'edit', 'mark-problem', 'void', 'copy-product']],
    [{ status: '已售出', saleListingId: 'l', sale: { refundedAmount: '5.00' } }, ['sale-update', 'sale-revoke', 'edit', 'mark-problem', 'void', 'copy-product']],
    [{ accountStatus: '作废号' }, ['void-restore', 'copy-product']],
    [{ accountStatus: '作废号', voidSource: 'after-sale' }, ['copy-product']],
    [{ accountStatus: '问题号', status: '已上架' }, ['after-sale-open', 'edit', 'restore', 'void', 'copy-product']],
    [{ recoveryStatus: '回收中' }, ['recovery-complete', 'recovery-return', 'after-sale-open', 'edit', 'mark-problem', 'void', 'copy-product']],
    [{ status: '售后中', afterSaleOrder: { id: 'o' } }, ['after-sale-handle', 'edit', 'mark-problem', 'void', 'copy-product']],
  ])('%j offers the actions in order', (a, expected) => {
    expect(keys(a)).toEqual(expected)
  })

  it('follows permissions, the edit right and the tab', () => {
    const only = (...k: string[]) => (key: string) => k.includes(key)
    expect(keys({ status: '已上架' }, only('account.sell'), 'manage', false)).toEqual(['sell', 'copy-product'])
    const payable = { recoveryOrder: { payableAmount: '50.00' } }
    expect(keys(payable, only('account.recovery-settle'), 'recovery', false)).toEqual(['settle', 'copy-product'])
    expect(keys(payable, only('account.recovery-settle'), 'manage', false)).toEqual(['copy-product'])
    expect(keys({ ...payable, recoverySettleStatus: '超额结算' }, only('account.recovery-settle'), 'recovery', false)).toEqual(['copy-product'])
  })

  it.each([
    [{ accountStatus: '作废号' }, undefined],
    [{ accountStatus: '问题号' }, 'restore'],
    [{ recoveryStatus: '回收中', status: '已上架' }, 'recovery-complete'],
    [{ status: '出售中', saleListingId: 'l' }, 'sale-complete'],
    [{ status: '出售中', saleListingId: 'l', pendingDelistChannelIds: ['pangxie'] }, undefined],
    [{ status: '已上架' }, 'sell'],
    [{ status: '已售出' }, 'after-sale-open'],
    [{ status: '待上架' }, 'list'],
  ])('primary action of %j is %s', (a, expected) => {
    const row = { ...base, ...a } as GameAccount
    expect(primaryAction(row, offeredActions(row, { can: all, mayEdit: true, tab: 'manage' }))?.key).toBe(expected)
  })

  it('batch settlement takes only open orders with a payable amount', () => {
    const rows = [
      { ...base, id: '1', recoveryOrder: { payableAmount: '10.00' } },
      { ...base, id: '2', recoveryOrder: { payableAmount: '10.00' }, recoverySettleStatus: '已结算' },
      { ...base, id: '3', recoveryOrder: {} },
      { ...base, id: '4', recoveryOrder: { payableAmount: '5.00' }, recoverySettleStatus: '部分结算' },
    ]
    expect(settleable(rows).map((r) => r.id)).toEqual(['1', '4'])
  })
})
