import { describe, expect, it } from 'vitest'
import { createSSRApp, h } from 'vue'
import { renderToString } from 'vue/server-renderer'
import type { GameAccount } from '../types'
import { COLUMN_TITLES, buildColumns, offeredColumnKeys, onSaleFraction, type ColumnContext } from './columns'

const ctx: ColumnContext = {
  tab: 'recovery',
  mayViewCost: true,
  now: Date.parse('2026-03-10T12:00:00Z'),
  name: (_kind, id) => (id ? `名-${id}` : '—'),
  gameIcon: () => '',
  serverPath: () => '安卓QQ · 华东 / 一区',
  platformName: (id) => ({ pangxie: '螃蟹', panzhi: '盼之' })[id] ?? id,
}
const base: GameAccount = { id: 'a', number: 'A1', version: 1, gameId: 'g', status: '已上架', accountStatus: '正常' }

async function cellText(key: string, a: Partial<GameAccount>, c: ColumnContext = ctx): Promise<string> {
  const col = buildColumns(c, new Set()).find((x) => x.key === key)!
  const row = { ...base, ...a } as GameAccount
  const html = await renderToString(createSSRApp({ render: () => h('div', [col.customRender!({ row, value: undefined, index: 0 })]) }))
  return html.replace(/<[^>]+>/g, '').replace(/<!--.*?-->/g, '')
}

describe('inventory columns', () => {
  it('offers cost columns only with the right and recovery columns only on their tab', () => {
    expect(offeredColumnKeys('recovery', true)).toHaveLength(COLUMN_TITLES.length)
    const plain = offeredColumnKeys('manage', false)
    for (const k of ['profit', 'expectedProfit', 'costPrice', 'recoveryPaid', 'recoveryPayable', 'recoveryOverpaid', 'recovery', 'recoverySettle'])
      expect(plain).not.toContain(k)
    expect(offeredColumnKeys('recovery', false)).toContain('recovery')
    const cols = buildColumns({ ...ctx, mayViewCost: false }, new Set(['phone']))
    expect(cols.map((c) => c.key)).not.toContain('phone')
    expect(cols.at(-1)).toMatchObject({ key: 'actions', width: 190, fixed: 'right' })
    expect(cols.filter((c) => c.fixed === 'left').map((c) => c.key)).toEqual(['number', 'game'])
  })

  it.each([
    ['rebindCooldown', { rebindCooldownDays: 5, rebindCooldownUntil: '2026-03-15' }, '剩 5 天 · 03-15 到期'],
    ['rebindCooldown', { rebindAt: '2026-01-01' }, '无CD'],
    ['rebindCooldown', {}, '—'],
    ['costPrice', { syncSource: 'pangxie' }, '待补（平台同步）'],
    ['costPrice', { syncSource: 'pangxie', costPrice: '50.00' }, '50.00'],
    ['accountType', {}, '安卓QQ · 华东 / 一区'],
    ['accountType', { serverName: '一区' }, '—'],
    ['recovery', {}, '已完成'],
    ['recoveryPayable', { recoveryOrder: {} }, '待补回收价'],
    ['recoveryOverpaid', { recoverySettleStatus: '超额结算', recoveryOrder: { paidAmount: '120.00', payableAmount: '100.50' } }, '19.50'],
    ['recoveryOverpaid', { recoveryOrder: { paidAmount: '120.00', payableAmount: '100.50' } }, '—'],
    ['salePrice', { sale: {} }, '待确认'],
    ['salePrice', {}, '—'],
    ['channels', { channelStates: [{ channelId: 'pangxie', channelName: '螃蟹', state: '审核通过', platformPrice: '188.00' }] }, '螃蟹 · 审核通过 · ¥188.00'],
    ['channels', { listingChannelIds: ['pangxie', 'panzhi'] }, '螃蟹、盼之'],
    ['stockAge', { acquiredAt: '2026-03-01T12:00:00Z', stockedAt: '2026-02-01T00:00:00Z' }, '9'],
    ['stockAge', { stockedAt: '2026-03-08T00:00:00Z' }, '2'],
    ['listedDays', { status: '待上架', listedAt: '2026-03-01T00:00:00Z' }, '—'],
    ['expectedProfit', { sellingPrice: '100.00', costPrice: '120.50' }, '-20.50'],
    ['statusReason', { accountStatus: '作废号', voidReason: '找回' }, '找回'],
  ])('%s of %j reads %s', async (key, a, text) => {
    expect(await cellText(key, a as Partial<GameAccount>)).toBe(text)
  })

  it('shows the on-sale fraction only while some listings are not on sale', () => {
    const states = (...s: string[]) => s.map((state, i) => ({ channelId: `c${i}`, state }))
    expect(onSaleFraction({ ...base, channelStates: states('上架中', '审核被拒') })).toEqual({ n: 1, t: 2 })
    expect(onSaleFraction({ ...base, channelStates: states('上架中', '交易中') })).toBeNull()
    expect(onSaleFraction({ ...base, status: '出售中', channelStates: states('审核被拒') })).toBeNull()
    expect(onSaleFraction({ ...base, channelStates: [] })).toBeNull()
  })
})
