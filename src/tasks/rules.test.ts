import { describe, expect, it } from 'vitest'
import {
  countdownText,
  createLoadGuard,
  displayState,
  itemState,
  mergeChanges,
  scheduleTimeText,
  stateTone,
  summaryText,
  syncSummaryText,
} from './rules'
import type { PlatformTask, TaskChangesAnswer, TaskItem } from './types'

function task(id: string, version = 1, extra: Partial<PlatformTask> = {}): PlatformTask {
  return {
    id, code: `PT${id}`, version, type: '上架', status: '排队', channelName: '', channels: [], counts: {}, accountTotal: 1,
    items: [], pendingAuth: 0, waitingLoginStores: [], scheduledAt: null, nextRunAt: null, error: '', summary: null,
    createdBy: 'u', createdAt: '2026-12-21T08:00:00Z', finishedAt: null, reissuedBy: '', reissuedAt: null, ...extra,
  }
}
const answer = (items: TaskChangesAnswer['items'], total: number): TaskChangesAnswer => ({
  items, total, cursor: '9', waitingAgent: false, scheduled: 0,
})

describe('mergeChanges', () => {
  const rows = [task('a'), task('b'), task('c')]
  const changes = answer(
    [
      { key: 'b', type: 'remove', data: null },
      { key: 'c', type: 'update', data: task('c', 2, { status: '执行中' }) },
      { key: 'n', type: 'new', data: task('n') },
    ],
    3,
  )
  it.each([
    { name: 'first page without keyword: new in front', page: 1, keyword: '', ids: ['n', 'a', 'c'] },
    { name: 'a later page keeps new tasks out', page: 2, keyword: '', ids: ['a', 'c'] },
    { name: 'a keyword keeps new tasks out', page: 1, keyword: 'A001', ids: ['a', 'c'] },
  ])('$name', ({ page, keyword, ids }) => {
    const out = mergeChanges(rows, 3, changes, { page, keyword })!
    expect(out.rows.map((r) => r.id)).toEqual(ids)
    expect(out.rows.find((r) => r.id === 'c')!.status).toBe('执行中')
    expect(out.total).toBe(3)
  })
  it('cuts to the page size and never shows a row twice', () => {
    const full = Array.from({ length: 20 }, (_, i) => task(`r${i}`))
    const out = mergeChanges(full, 25, answer([{ key: 'r3', type: 'new', data: task('r3') }, { key: 'x', type: 'new', data: task('x') }], 26), {
      page: 1,
      keyword: '',
    })!
    expect(out.rows).toHaveLength(20)
    expect(out.rows[0]!.id).toBe('x')
    expect(out.rows.filter((r) => r.id === 'r3')).toHaveLength(1)
    expect(out.rows.at(-1)!.id).toBe('r18')
  })
  it('nothing changed and the same total: nothing to do; a changed total alone still merges', () => {
    expect(mergeChanges(rows, 3, answer([], 3), { page: 1, keyword: '' })).toBeNull()
    expect(mergeChanges(rows, 3, answer([], 4), { page: 1, keyword: '' })!.total).toBe(4)
  })
})

describe('load guard', () => {
  it('drops a poll answer sent before a load', () => {
    const g = createLoadGuard()
    const early = g.stamp()
    g.loaded()
    expect(g.current(early)).toBe(false)
    expect(g.current(g.stamp())).toBe(true)
  })
})

describe('time texts', () => {
  const now = new Date(2026, 4, 1, 12, 0, 0).getTime()
  it.each([
    [new Date(2026, 4, 1, 14, 30).toISOString(), '05-01 14:30'],
    [new Date(2027, 0, 2, 3, 4).toISOString(), '2027-01-02 03:04'],
  ])('scheduled time %s', (iso, text) => expect(scheduleTimeText(iso, now)).toBe(text))
  it.each([
    [-1000, '已到点，等待执行'],
    [0, '已到点，等待执行'],
    [1000, '还有 1 分'],
    [59 * 60_000, '还有 59 分'],
    [60 * 60_000 + 1, '还有 1 小时 1 分'],
    [2 * 3600_000, '还有 2 小时 0 分'],
    [(26 * 60 + 5) * 60_000, '还有 1 天 2 小时'],
  ])('countdown with %d ms left', (left, text) => expect(countdownText(new Date(now + left).toISOString(), now)).toBe(text))
})

describe('displayed states', () => {
  const now = Date.parse('2026-12-21T08:00:00Z')
  const reviewed: TaskItem = {
    taskId: 't.s', accountId: 'a', listingId: 'l', number: 'A1', gameId: 'g', gameName: '王者', loginAccount: '',
    accountTypeName: '', channelId: 'pangxie', channelName: '螃蟹·店', status: '成功', message: '', reason: '', relist: false,
    externalId: 'PX1', updatedAt: '', reissuedBy: '', listing: { id: 'l', channelId: 'pangxie', externalId: 'PX1', syncStatus: '待审核' },
  }
  it.each([
    { name: 'a listing awaiting review', t: task('1', 1, { status: '成功', items: [reviewed] }), agent: false, state: '待平台审核', tone: 'cyan' },
    { name: 'a withdrawal does not await review', t: task('1', 1, { type: '下架', status: '成功', items: [reviewed] }), agent: false, state: '成功', tone: 'green' },
    { name: 'scheduled later', t: task('1', 1, { scheduledAt: '2026-12-21T09:00:00Z' }), agent: true, state: '预约中', tone: 'yellow' },
    { name: 'a schedule that came', t: task('1', 1, { scheduledAt: '2026-12-21T07:59:00Z' }), agent: false, state: '排队', tone: 'purple' },
    { name: 'queued without the machine', t: task('1'), agent: true, state: '等待登录机', tone: 'grey' },
    { name: 'partly failed', t: task('1', 1, { status: '部分失败' }), agent: true, state: '部分失败', tone: 'pink' },
  ])('$name', ({ t, agent, state, tone }) => {
    expect(displayState(t, now, agent)).toBe(state)
    expect(stateTone(displayState(t, now, agent))).toBe(tone)
  })
  it.each([
    [{ ...reviewed }, false, '待平台审核'],
    [{ ...reviewed, listing: { ...reviewed.listing!, syncStatus: '上架中' } }, false, '上架成功'],
    [{ ...reviewed, listing: { ...reviewed.listing!, syncStatus: '待发布', publishStep: '授权上号' } }, false, '成功 - 授权上号'],
    [{ ...reviewed, status: '排队' }, true, '等待店铺登录'],
    [{ ...reviewed, status: '失败', listing: null }, false, '失败'],
  ])('item %#', (item, waits, text) => expect(itemState(item as TaskItem, waits)).toBe(text))
})

describe('summaries', () => {
  it('sync figures: the non-zero ones', () => {
    expect(syncSummaryText(null)).toBe('—')
    expect(
      syncSummaryText({ done: 3, total: 5, created: 0, linked: 1, updated: 2, unchanged: 0, duplicate: 0, ignored: 4, failed: 0, images: 0 }),
    ).toBe('已处理 3 / 5 · 关联 1 · 更新 2 · 未匹配 4')
  })
  it('several stores are counted store by store', () => {
    const t = task('1', 1, {
      error: '部分店铺失败',
      accountTotal: 2,
      counts: { 成功: 1, 失败: 1 },
      waitingLoginStores: ['螃蟹·二店'],
      channels: [
        { taskId: '1.a', channelId: 'pangxie', channelName: '螃蟹·一店', status: '成功', counts: { 成功: 1 }, waitingLogin: false },
        { taskId: '1.b', channelId: 'pangxie', channelName: '螃蟹·二店', status: '失败', counts: { 失败: 1 }, waitingLogin: true },
      ],
    })
    expect(summaryText(t)).toBe('部分店铺失败 · 共 2 个账号 · 螃蟹·一店：成功 1；螃蟹·二店：失败 1 · 等待店铺登录：螃蟹·二店')
  })
})
