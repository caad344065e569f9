import { describe, expect, it } from 'vitest'
import { afterCheck, delistEntries, duplicatePlatforms, listRefusal, preselect, runNotice, storeBadge, storeLine } from './rules'
import type { CheckAnswer, CheckItem, DistributionStore } from './types'

const store = (id: string, channelCode: string, connectionStatus = 'verified', extra: Partial<DistributionStore> = {}): DistributionStore => ({
  id,
  channelCode,
  channelName: channelCode === 'pangxie' ? '螃蟹' : '盼之',
  connectionStatus,
  ...extra,
})
const item = (storeId: string, extra: Partial<CheckItem> = {}): CheckItem => ({ storeId, listed: 0, scheduled: 0, problems: [], ...extra })
const problem = { accountId: 'a1', number: 'A1', reason: '资料不全', fields: [{ label: '段位' }] }

describe('store picker', () => {
  it.each([
    ['expired', store('s', 'pangxie', 'expired'), undefined, 1, '登录已失效', false],
    ['connecting', store('s', 'pangxie', 'connecting'), undefined, 1, '登录中', false],
    ['never signed in', store('s', 'pangxie', 'unverified'), undefined, 1, '未登录', false],
    ['all listed', store('s', 'pangxie'), item('s', { listed: 2 }), 2, '已在售', false],
    ['listed plus scheduled', store('s', 'pangxie'), item('s', { listed: 1, scheduled: 1 }), 2, '预约中', false],
    ['some listed only', store('s', 'pangxie'), item('s', { listed: 1 }), 2, '已登录', true],
    ['problems', store('s', 'pangxie'), item('s', { problems: [problem] }), 1, '资料不全 1', true],
    ['ready', store('s', 'pangxie'), item('s'), 1, '已登录', true],
  ])('%s', (_, s, i, n, text, selectable) => {
    expect(storeBadge(s, i, n)).toMatchObject({ text, selectable })
  })

  it.each([
    ['fully scheduled', item('s', { scheduled: 1, scheduledAt: '2026-05-01T06:30:00Z' }), 1, /^预约 05-01 \d\d:30 上架，可在任务中心取消$/],
    ['partly scheduled', item('s', { scheduled: 1 }), 3, /^1 个账号预约上架中$/],
    ['partly listed', item('s', { listed: 1 }), 3, /^1 个账号已在售，会跳过$/],
    ['an earlier product', item('s', { original: { code: 'PX01' } }), 1, /^原商品 PX01$/],
    ['no earlier product to reuse', item('s', { original: { reason: '原商品未在平台生成' } }), 1, /^原商品未在平台生成，新建商品$/],
    ['name and notes', undefined, 1, /^主力店$/],
  ])('line: %s', (_, i, n, line) => {
    expect(storeLine(store('s', 'pangxie', 'verified', { storeName: '旗舰店', notes: '主力店' }), i, n)).toMatch(line)
  })

  it('preselects the first signed-in store per platform and drops those already full after the check', () => {
    const stores = [store('p0', 'pangxie', 'expired'), store('p1', 'pangxie'), store('p2', 'pangxie'), store('z1', 'panzhi')]
    const chosen = preselect(stores)
    expect(chosen).toEqual(['p1', 'z1'])
    const check: CheckAnswer = { items: [item('p1', { listed: 1, scheduled: 1 }), item('z1', { listed: 1 })], failures: [] }
    expect(afterCheck(chosen, check, 2)).toEqual(['z1'])
  })

  it('warns of two chosen stores of one platform only', () => {
    const stores = [store('p1', 'pangxie'), store('p2', 'pangxie'), store('z1', 'panzhi')]
    expect(duplicatePlatforms(stores, ['p1', 'z1'])).toEqual([])
    expect(duplicatePlatforms(stores, ['p1', 'p2', 'z1'])).toEqual(['螃蟹'])
  })
})

describe('confirming a listing', () => {
  const now = Date.parse('2026-05-01T00:00:00Z')
  const base = { chosen: ['s'], check: null, scheduled: false, now, leadMinutes: 120 }
  const iso = (ms: number) => new Date(now + ms).toISOString()
  it.each([
    ['no store', { ...base, chosen: [] }, '请至少选择一个店铺'],
    ['an account refused', { ...base, check: { items: [], failures: [{ accountId: 'a', number: 'A', reason: 'x' }] } }, '资料不全，请先补齐或取消勾选资料不全的店铺'],
    ['a chosen store with problems', { ...base, check: { items: [item('s', { problems: [problem] })], failures: [] } }, '资料不全，请先补齐或取消勾选资料不全的店铺'],
    ['an unchosen store with problems', { ...base, check: { items: [item('t', { problems: [problem] })], failures: [] } }, null],
    ['no time', { ...base, scheduled: true, scheduledAt: '' }, '请选择预约时间'],
    ['a minute short of the lead', { ...base, scheduled: true, scheduledAt: iso(119 * 60_000 - 1000) }, '预约时间最早为 2 小时后'],
    ['just inside the lead', { ...base, scheduled: true, scheduledAt: iso(119 * 60_000 + 1000) }, null],
    ['a lead of 90 minutes', { ...base, leadMinutes: 90, scheduled: true, scheduledAt: iso(60 * 60_000) }, '预约时间最早为 90 分钟后'],
    ['past seven days', { ...base, scheduled: true, scheduledAt: iso(604_800_000 + 60_000) }, '预约时间最晚为 7 天内'],
    ['now', base, null],
  ])('%s', (_, choice, message) => {
    expect(listRefusal(choice)).toBe(message)
  })
})

describe('withdrawal preview', () => {
  it('reads each store', () => {
    const entries = delistEntries({
      accounts: 2,
      items: [
        { storeId: 'a', storeName: '旗舰店', channelCode: 'pangxie', listings: [{ externalId: 'X1', externalCode: 'C1', syncStatus: '上架中', number: 'A1' }] },
        { storeId: 'b', notes: '备用', channelCode: 'panzhi', listings: [{ number: 'A2' }] },
        { storeId: 'c', channelCode: 'panzhi', channelName: '盼之', listings: [{ externalId: 'X2', number: 'A1' }, { number: 'A2' }] },
      ],
    })
    expect(entries).toEqual([
      { storeId: 'a', name: '旗舰店', badge: '上架中 · C1', warning: false, line: 'A1' },
      { storeId: 'b', name: '备用', badge: '平台无商品，直接撤下', warning: true, line: 'A2' },
      { storeId: 'c', name: '盼之', badge: '2 个账号', warning: false, line: '其中 1 个平台无商品，直接撤下' },
    ])
  })
})

describe('after a run', () => {
  it.each([
    [
      'failures, whole and partial',
      { tasks: [{ total: 3 }], failures: [{ number: 'A1', reason: '未填写报价' }, { number: 'A2', reason: '资料不全', partial: true }] },
      { kind: 'dialog', title: '1 个账号未处理，1 个账号部分店铺未上架', lines: ['已生成任务，共 3 条明细', 'A1：未填写报价', 'A2：资料不全'] },
    ],
    ['a task', { tasks: [{ total: 2 }], failures: [] }, { kind: 'tasks', title: '已生成上架任务，共 2 条明细', lines: [] }],
    ['nothing to do', { tasks: [], failures: [] }, { kind: 'done', title: '上架完成', lines: [] }],
  ])('%s', (_, answer, notice) => {
    expect(runNotice(answer, 'list', null)).toEqual(notice)
  })
  it('names the scheduled time', () => {
    expect(runNotice({ tasks: [{ total: 1 }], failures: [] }, 'list', '2026-05-01T06:30:00Z').title).toMatch(/^已预约 .*\d\d:30 上架，共 1 条明细$/)
  })
})

