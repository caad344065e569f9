import { describe, expect, it, vi } from 'vitest'
import type { GameAccount, SavedView } from '../types'
import { offeredActions, primaryAction, settleable } from './actions'
import { countdownText, daysSince } from './clock'
import { expectedProfit, fromCents, margin, sumMoney, toCents } from './money'
import { cachedReveal, createPasswordCache } from './passwords'
import { checkViewName, dropOrder, matchedView, renameView, reorderTab, saveView, suggestedName, nameError, newViewId } from './views'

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

const view = (id: string, tab: string, name: string, filters: Record<string, string>, columns?: string[]): SavedView => ({
  id,
  tab,
  name,
  filters,
  ...(columns ? { columns } : {}),
})

describe('saved views', () => {
  const views = [
    view('1', 'manage', '王者', { gameId: 'g1', sortBy: 'number' }),
    view('2', 'recovery', '王者', { gameId: 'g1' }),
    view('3', 'manage', '高价', { minPrice: '500' }, ['number', 'game']),
  ]

  it('matches ignoring sort and key order, columns as a set', () => {
    expect(matchedView(views, 'manage', { sortOrder: 'asc', gameId: 'g1' }, [])?.id).toBe('1')
    expect(matchedView(views, 'manage', { minPrice: '500' }, ['game', 'number'])?.id).toBe('3')
    expect(matchedView(views, 'manage', { minPrice: '500' }, ['game'])).toBeUndefined()
    expect(matchedView(views, 'manage', { gameId: 'g1', q: 'x' }, [])).toBeUndefined()
  })

  it('saving under a name of the same tab overwrites that view; other tabs are separate', () => {
    const { views: next, saved } = saveView(views, 'manage', ' 王者 ', { gameId: 'g2' }, ['number'], 'new')
    expect(saved.id).toBe('1')
    expect(next).toHaveLength(3)
    expect(next[0]).toEqual(view('1', 'manage', '王者', { gameId: 'g2' }, ['number']))
    expect(next[1]).toBe(views[1])
    const appended = saveView(views, 'recovery', '高价', { minPrice: '1' }, undefined, 'new')
    expect(appended.views.map((v) => v.id)).toEqual(['1', '2', '3', 'new'])
  })

  it('renaming to a name used in the tab is refused', () => {
    expect(renameView(views, '3', '王者')).toEqual({ ok: false, message: '已有同名的常用筛选' })
    const ok = renameView(views, '2', '高价')
    expect(ok.ok && ok.views[1]!.name).toBe('高价')
    expect(renameView(views, '3', '   ')).toEqual({ ok: false, message: '请填写名称' })
    expect(nameError('一二三四五六七八九十一二三四五六七八九十一')).toBe('最多 20 个字')
  })

  it.each([
    ['save', 'manage', '  王者 ', undefined, { warning: '已有同名的常用筛选，保存后覆盖它的条件和表头列' }],
    ['save', 'recovery', '高价', undefined, {}],
    ['rename', 'manage', '王者', '3', { error: '已有同名的常用筛选' }],
    ['rename', 'manage', '王者', '1', {}],
    ['save', 'manage', ' ', undefined, { error: '请填写名称' }],
    ['save', 'manage', '新的', undefined, {}],
  ] as const)('naming with %s on %s as %j (except %s) says %j', (mode, tab, name, except, expected) => {
    expect(checkViewName(views, tab, name, mode, except)).toEqual(expected)
  })

  it.each([
    ['A', 'C', ['B', 'C', 'A']],
    ['C', 'A', ['C', 'A', 'B']],
    ['B', 'C', ['A', 'C', 'B']],
    ['B', 'B', ['A', 'B', 'C']],
    ['X', 'A', ['A', 'B', 'C']],
  ])('dropping %s on %s orders %j', (from, target, order) => {
    expect(dropOrder(['A', 'B', 'C'], from, target)).toEqual(order)
  })

  it('reorders one tab in place, others untouched', () => {
    expect(reorderTab(views, 'manage', ['3', '1']).map((v) => v.id)).toEqual(['3', '2', '1'])
  })

  it('suggests names from chip texts, cut to 20 characters, and makes ids from time and 6 random characters', () => {
    expect(suggestedName([])).toBe('常用筛选')
    expect(suggestedName(['游戏：王者荣耀', '报价：≥ 200', '实名状态：可二次'])).toBe('游戏：王者荣耀 · 报价：≥ 200 ·')
    expect(newViewId(36 ** 3, () => 0.5)).toBe('1000' + 'iiiiii')
  })
})

describe('revealed passwords', () => {
  it('reveals once per id and version and again after an edit or a clear', async () => {
    const cache = createPasswordCache()
    const reveal = vi.fn(async (id: string) => `pw-${id}`)
    expect(await cachedReveal(cache, 'a', 1, reveal)).toBe('pw-a')
    expect(await cachedReveal(cache, 'a', 1, reveal)).toBe('pw-a')
    expect(reveal).toHaveBeenCalledTimes(1)
    await cachedReveal(cache, 'a', 2, reveal)
    expect(reveal).toHaveBeenCalledTimes(2)
    expect(cache.size).toBe(1)
    cache.clear()
    await cachedReveal(cache, 'a', 2, reveal)
    expect(reveal).toHaveBeenCalledTimes(3)
  })

  it('a failed reveal caches nothing', async () => {
    const cache = createPasswordCache()
    await expect(cachedReveal(cache, 'a', 1, () => Promise.reject(new Error('x')))).rejects.toThrow('x')
    expect(cache.size).toBe(0)
  })
})
