import { describe, expect, it } from 'vitest'
import { entryErrors, newEntryForm, rekeyed, withEntry, withoutEntry } from './entries'
import {
  CARD_ATTR_LIMIT,
  cardAttrPosition,
  createImageReads,
  settingsErrors,
  toggleCardAttr,
  type SettingsForm,
} from './settings-form'
import { createLatest, lastSevenDays } from './stats'
import type { SelectionEntry } from './types'

describe('the seven days of a search trend', () => {
  it.each([
    ['within a month', new Date(2026, 11, 21, 9), ['12/15', '12/16', '12/17', '12/18', '12/19', '12/20', '12/21']],
    ['across a month and a year', new Date(2027, 0, 3, 23, 59), ['12/28', '12/29', '12/30', '12/31', '1/1', '1/2', '1/3']],
    ['across a leap day', new Date(2028, 2, 2), ['2/25', '2/26', '2/27', '2/28', '2/29', '3/1', '3/2']],
  ])('%s ends today', (_, today, expected) => {
    expect(lastSevenDays(today)).toEqual(expected)
  })
})

describe('card attributes', () => {
  it('numbers the chosen ones in order, closes the gap on removal and refuses a fifth', () => {
    let attrs: Record<string, string[]> = {}
    for (const id of ['a', 'b', 'c', 'd']) attrs = toggleCardAttr(attrs, 'g1', id).cardAttrs
    expect(['a', 'b', 'c', 'd', 'e'].map((id) => cardAttrPosition(attrs, 'g1', id))).toEqual([1, 2, 3, 4, 0])

    const fifth = toggleCardAttr(attrs, 'g1', 'e')
    expect(fifth.refused).toBe(CARD_ATTR_LIMIT)
    expect(fifth.cardAttrs).toBe(attrs)

    // four for another game are fine beside them
    let both = attrs
    for (const id of ['w', 'x', 'y', 'z']) both = toggleCardAttr(both, 'g2', id).cardAttrs
    expect(both.g2).toEqual(['w', 'x', 'y', 'z'])
    expect(both.g1).toEqual(['a', 'b', 'c', 'd'])

    const removed = toggleCardAttr(both, 'g1', 'b').cardAttrs
    expect(['a', 'c', 'd'].map((id) => cardAttrPosition(removed, 'g1', id))).toEqual([1, 2, 3])
    expect(toggleCardAttr({ g1: ['a'] }, 'g1', 'a').cardAttrs).toEqual({})
  })
})

const form = (over: Partial<SettingsForm> = {}): SettingsForm => ({
  enabled: true,
  shopName: '',
  bannerTitle: '',
  bannerSubtitle: '',
  banner: '',
  notice: '',
  contacts: [],
  gameIds: [],
  statuses: ['已上架'],
  soldMode: 'grey',
  priceMode: 'show',
  cardAttrs: {},
  ...over,
})

describe('the settings form', () => {
  it('counts characters, not bytes, at each limit', () => {
    expect(settingsErrors(form({ shopName: '星'.repeat(20), bannerSubtitle: '副'.repeat(40), notice: '公'.repeat(60) }))).toEqual({})
    expect(settingsErrors(form({ shopName: '星'.repeat(21), bannerTitle: 'x'.repeat(21), bannerSubtitle: '副'.repeat(41), notice: '公'.repeat(61) }))).toEqual({
      shopName: '店铺名称最多20字',
      bannerTitle: '主标题最多20字',
      bannerSubtitle: '副标题最多40字',
      notice: '公告最多60字',
    })
  })

  it('finds a bad contact and a missing status together', () => {
    const contacts = [
      { enabled: true, name: '小林', wechat: 'kf01', qrCode: '' },
      { enabled: true, name: '  ', wechat: 'w'.repeat(31), qrCode: '' },
    ]
    expect(settingsErrors(form({ contacts, statuses: [] }))).toEqual({
      'contacts.1.name': '请填写称呼',
      'contacts.1.wechat': '微信号最多30字',
      statuses: '至少选择一个展示状态',
    })
  })
})

describe('the entry dialog', () => {
  it.each([
    [{ rate: 150 }, {}],
    [{ rate: 1 }, {}],
    [{ rate: 0 }, { rate: '最小 1' }],
    [{ rate: 501 }, { rate: '最大 500' }],
    [{ rate: 85.5 }, { rate: '须为整数' }],
    [{ rate: null }, { rate: '须为整数' }],
    [{ name: ' ' }, { name: '请填写名称' }],
    [{ name: '名'.repeat(21) }, { name: '名称最多20字' }],
    [{ gameIds: ['g1'], defaultGameId: 'g2' }, { defaultGameId: '默认游戏须在展示的游戏里' }],
    [{ gameIds: [], defaultGameId: 'g2' }, {}],
  ])('%j → %j', (over, expected) => {
    expect(entryErrors({ ...newEntryForm(), name: '抖音推广', ...over })).toEqual(expected)
  })

  it('puts the whole list: appended, replaced in place, removed, re-keyed', () => {
    const list: SelectionEntry[] = [
      { id: 'e1', name: '甲', accessCode: 'AAAA', rate: 85, gameIds: [], defaultGameId: '' },
      { id: 'e2', name: '乙', accessCode: 'BBBB', rate: 150, gameIds: ['g1'], defaultGameId: 'g1' },
    ]
    expect(withEntry(list, { ...newEntryForm(), name: ' 丙 ' }).map((e) => [e.id, e.name, e.accessCode])).toEqual([
      ['e1', '甲', 'AAAA'],
      ['e2', '乙', 'BBBB'],
      ['', '丙', ''],
    ])
    const edited = withEntry(list, { id: 'e1', name: '甲2', rate: 90, gameIds: [], defaultGameId: '' })
    expect(edited.map((e) => [e.id, e.name, e.rate, e.accessCode])).toEqual([
      ['e1', '甲2', 90, 'AAAA'],
      ['e2', '乙', 150, 'BBBB'],
    ])
    expect(withoutEntry(list, 'e1').map((e) => e.id)).toEqual(['e2'])
    expect(rekeyed(list, 'e2').map((e) => !!e.regenerateCode)).toEqual([false, true])
  })
})

function deferred<T>() {
  let resolve!: (v: T) => void
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}

describe('numbered reads', () => {
  it('a slow image read never overwrites a newer choice of the same slot', async () => {
    const reads = createImageReads()
    const slow = deferred<string>()
    const shown: Record<string, string> = {}
    const first = reads.read('banner', () => slow.promise, (u) => (shown.banner = u))
    await reads.read('banner', async () => 'data:new', (u) => (shown.banner = u))
    await reads.read('qr0', async () => 'data:qr', (u) => (shown.qr0 = u))
    slow.resolve('data:old')
    await first
    expect(shown).toEqual({ banner: 'data:new', qr0: 'data:qr' })
  })

  it('a stale statistics answer is dropped', async () => {
    const latest = createLatest()
    const slow = deferred<string>()
    let shown = ''
    const first = latest(() => slow.promise, (v) => (shown = v))
    await latest(async () => 'entry', (v) => (shown = v))
    slow.resolve('all')
    await first
    expect(shown).toBe('entry')
  })
})
