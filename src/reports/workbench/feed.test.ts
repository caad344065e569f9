import { describe, expect, it } from 'vitest'
import { actorName, appendItems, prependPolled, relativeTime, sentenceParts } from './feed'
import type { Activity } from '../types'

const item = (id: string, at: string, extra: Partial<Activity> = {}): Activity => ({
  id, at, kind: 'sold', actorId: null, accountId: 'a' + id, accountNumber: 'N' + id, ...extra,
})

describe('the activity feed', () => {
  const listed = [item('3', '2026-03-03T10:00:00Z'), item('2', '2026-03-03T09:00:00Z')]

  it('puts polled items in front newest first, never older ones or repeats', () => {
    const polled = [item('4', '2026-03-03T10:05:00Z'), item('3', '2026-03-03T10:00:00Z'), item('5', '2026-03-03T10:10:00Z'), item('1', '2026-03-03T08:00:00Z'), item('6', '2026-03-03T10:00:00Z')]
    const { list, added } = prependPolled(listed, polled)
    expect(list.map((a) => a.id)).toEqual(['5', '4', '6', '3', '2'])
    expect(added).toEqual(['5', '4', '6'])
    expect(prependPolled([], [item('1', '2026-01-01T00:00:00Z')]).list).toHaveLength(1)
  })

  it('appends more pages without repeating listed ids', () => {
    expect(appendItems(listed, [item('2', '2026-03-03T09:00:00Z'), item('1', '2026-03-03T08:00:00Z')]).map((a) => a.id)).toEqual(['3', '2', '1'])
  })

  it('names the actor, the platform for reviews, the system, or nobody', () => {
    const actors = { u1: { name: '张三' } }
    expect(actorName(item('1', '', { actorId: 'u1' }), actors)).toBe('张三')
    expect(actorName(item('1', '', { kind: 'rejected' }), actors)).toBe('平台')
    expect(actorName(item('1', '', { system: true }), actors)).toBe('系统')
    expect(actorName(item('1', '', { actorId: 'gone' }), actors)).toBe('')
  })

  it.each([
    [{ kind: 'stock', game: '原神' }, '入库 原神 账号', ''],
    [{ kind: 'listing', store: '一号店' }, '提交上架', '到 一号店'],
    [{ kind: 'sold', store: null }, '确认', '在 店铺 售出'],
    [{ kind: 'saleDelist' }, '', '转为售中，自动下架其余 1 个店铺'],
    [{ kind: 'saleDelist', count: 3 }, '', '转为售中，自动下架其余 3 个店铺'],
    [{ kind: 'afterSaleDone' }, '处理完', '的售后'],
  ] as const)('%j reads %j … %j', (extra, before, after) => expect(sentenceParts(item('1', '', extra as Partial<Activity>))).toEqual({ before, after }))

  it.each([
    [30_000, '刚刚'],
    [59 * 60_000, '59 分钟前'],
    [61 * 60_000, '1 小时前'],
    [1439 * 60_000, '23 小时前'],
    [2 * 1440 * 60_000, '2 天前'],
  ])('%d ms ago reads %j', (ago, want) => expect(relativeTime(new Date(1_800_000_000_000 - ago).toISOString(), 1_800_000_000_000)).toBe(want))

  it('falls back to the month and day after a week', () => {
    const at = new Date(2026, 0, 5, 12).toISOString()
    expect(relativeTime(at, new Date(2026, 1, 5).getTime())).toBe('1/5')
  })
})
