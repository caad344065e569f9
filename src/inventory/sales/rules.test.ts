import { describe, expect, it } from 'vitest'
import type { Listing } from '../types'
import { initialSaleListing, localDayBounds, relistChoice, saleCandidates, settleMessage } from './rules'

const listing = (over: Partial<Listing>): Listing => ({ id: 'l', channelId: 'pangxie', ...over }) as Listing

describe('sale candidates', () => {
  const ok = listing({ id: 'ok', reviewResult: '审核通过', syncStatus: '上架中' })
  it.each([
    ['an approved listing on the shelf', ok, true],
    ['not approved', listing({ reviewResult: '' }), false],
    ['withdrawn', listing({ reviewResult: '审核通过', withdrawnAt: '2025-01-01T00:00:00Z' }), false],
    ['a failed withdrawal', listing({ reviewResult: '审核通过', delistError: '登录失效' }), false],
    ['already trading', listing({ reviewResult: '审核通过', syncStatus: '交易中' }), false],
    ['waiting to be pushed', listing({ reviewResult: '审核通过', syncStatus: '待推送' }), false],
  ])('%s', (_what, l, taken) => {
    expect(saleCandidates([l]).length === 1).toBe(taken)
  })
  it('chooses a single candidate at once, none of two', () => {
    expect(initialSaleListing([ok, listing({ reviewResult: '' })])).toBe('ok')
    expect(initialSaleListing([ok, { ...ok, id: 'ok2' }])).toBeNull()
  })
})

describe('revoke relist store list', () => {
  const w = (over: Partial<Listing>) =>
    listing({ storeId: 's1', externalId: 'P1', withdrawnAt: '2025-01-02T00:00:00Z', withdrawReason: '自动下架', ...over })
  it.each([
    ['a live listing cannot be chosen', [listing({ storeId: 's1', syncStatus: '', externalId: 'P0' })], { kind: 'live', state: '在售', code: 'P0' }],
    ['withdrawn by the system: reusable', [w({})], { kind: 'reusable', code: 'P1' }],
    ['withdrawn as 已下架: reusable', [w({ withdrawReason: '', syncStatus: '已下架' })], { kind: 'reusable' }],
    ['a reason beginning with 账号整理 is by hand', [w({ withdrawReason: '账号整理：下架' })], { kind: 'new', reason: '原商品被人工标记下架' }],
    ['synced away', [w({ withdrawReason: '同步账号下架', syncStatus: '已下架' })], { kind: 'new', reason: '原商品被人工标记下架' }],
    ['the newest has a live sale', [w({ sale: { salePrice: '1' } })], { kind: 'new', reason: '原商品已有销售记录' }],
    ['a cancelled sale does not hold it', [w({ sale: { canceledAt: '2025-01-01T00:00:00Z' } })], { kind: 'reusable' }],
    ['nothing withdrawn there', [w({ storeId: 's2' })], { kind: 'new', reason: '平台无原商品' }],
    ['without an external product', [w({ externalId: '' })], { kind: 'new', reason: '平台无原商品' }],
    [
      'newest withdrawal first: an older reusable one still counts',
      [w({ withdrawnAt: '2025-01-03T00:00:00Z', withdrawReason: '卖家撤下', externalId: 'NEW' }), w({ externalId: 'OLD' })],
      { kind: 'reusable', code: 'OLD' },
    ],
  ])('%s', (_what, listings, expected) => {
    expect(relistChoice('s1', listings)).toMatchObject(expected)
  })
})

describe('date bounds', () => {
  it('sends local midnight of the first day and of the day after the last', () => {
    const b = localDayBounds('2025-01-01', '2025-01-31')!
    expect(new Date(b.completedFrom).getFullYear()).toBe(2025)
    expect([new Date(b.completedFrom).getMonth(), new Date(b.completedFrom).getDate(), new Date(b.completedFrom).getHours()]).toEqual([0, 1, 0])
    expect([new Date(b.completedTo).getMonth(), new Date(b.completedTo).getDate(), new Date(b.completedTo).getHours()]).toEqual([1, 1, 0])
    expect(localDayBounds('2025-1-1', '2025-01-31')).toBeNull()
  })
})

describe('settlement message', () => {
  it('names the failures by number, else id', () => {
    expect(settleMessage({ settled: 2, failures: [] })).toEqual({ warning: false, text: '已结算 2 张' })
    expect(settleMessage({ settled: 1, failures: [{ id: 'a', number: 'SO1', reason: '已结清' }, { id: 'b', reason: '不存在' }] }).text).toBe(
      '已结算 1 张，2 张未结算：SO1 已结清；b 不存在',
    )
  })
})
