import { describe, expect, it } from 'vitest'
import type { GameServer, PlatformValueSet } from '../types'
import { accountTypeErrors, accountTypesToSave, platformValueLines, serverStats, serverTree } from './logic'

const srv = (id: string, parentId: string, sortOrder: number, extra: Partial<GameServer> = {}): GameServer => ({
  id, gameId: 'g', parentId, name: id, code: id.toUpperCase(), enabled: true, selectable: true, sortOrder, platforms: {}, ...extra,
})

describe('server tree', () => {
  const all = [srv('r2', '', 1), srv('r1', '', 0), srv('s2', 'r1', 0), srv('s1', 'r1', 0), srv('orphan', 'gone', 0, { enabled: false }), srv('other', '', 0, { gameId: 'h' })]

  it('orders regions and servers by sortOrder then id; an orphan shows at the top level', () => {
    expect(serverTree(all, 'g').map((n) => [n.server.id, n.children.map((c) => c.id)])).toEqual([
      ['orphan', []], ['r1', ['s1', 's2']], ['r2', []],
    ])
  })

  it('counts regions, selectable entries and disabled ones of the game only', () => {
    expect(serverStats(all, 'g')).toEqual({ regions: 2, selectable: 4, disabled: 1 })
  })
})

describe('platform values', () => {
  const sets: PlatformValueSet[] = [
    { platform: 'pangxie', platformName: '螃蟹', method: '', accountTypes: { QQ: [{ key: 'k', label: '区', value: '安卓QQ' }, { key: 'k2', label: '', value: '1' }] }, servers: {} },
    { platform: 'pangxie', platformName: '螃蟹', method: 'import', accountTypes: {}, servers: {} },
    { platform: 'panzhi', platformName: '盼之', method: 'single', accountTypes: { WX: [] }, servers: {} },
  ]
  it('shows values, 不区分, 未配置 and 不支持 by the set and the entry', () => {
    expect(platformValueLines(sets, 'accountTypes', 'QQ', {}).map((l) => [l.label, l.text, l.tone])).toEqual([
      ['螃蟹', '安卓QQ / 1', 'value'], ['螃蟹·批量导入', '不区分', 'none'], ['盼之·单个发布', '未配置', 'missing'],
    ])
    expect(platformValueLines(sets, 'accountTypes', 'QQ', {})[0]!.tooltip).toBe('区：安卓QQ\nk2：1')
    expect(platformValueLines(sets, 'servers', 's1', { panzhi: false }).map((l) => l.text)).toEqual(['未配置', '不区分', '不支持'])
  })
})

describe('account types', () => {
  it.each([
    [[{ name: 'A', code: '', enabled: true }, { name: 'A ', code: '', enabled: true }], { 1: { name: '账号类型名称不能重复' } }],
    [[{ name: '安卓QQ', code: 'qq', enabled: true }], { 0: { code: '编码为 1～16 位大写字母或数字，留空自动生成' } }],
    [[{ name: ' ', code: '', enabled: true }], { 0: { name: '请填写名称' } }],
    [[{ name: '字'.repeat(33), code: 'ABCDEFGHIJKLMNOPQ', enabled: true }], { 0: { name: '最多 32 个字', code: '编码为 1～16 位大写字母或数字，留空自动生成' } }],
    [[{ name: '安卓QQ', code: '', enabled: true }, { name: '苹果微信', code: 'IOSWX', enabled: false }], {}],
  ])('%j → %j', (rows, expected) => expect(accountTypeErrors(rows)).toEqual(expected))

  it('numbers in shown order and keeps platforms only for an unchanged code', () => {
    const existing = [{ code: 'QQ', name: 'QQ', enabled: true, sortOrder: 0, platforms: { panzhi: false } }]
    expect(accountTypesToSave([{ name: '新', code: '', enabled: true }, { name: 'QQ', code: 'QQ', enabled: true }, { name: 'QQ2', code: 'QQA', enabled: true }], existing)).toEqual([
      { name: '新', code: '', enabled: true, sortOrder: 0, platforms: {} },
      { name: 'QQ', code: 'QQ', enabled: true, sortOrder: 1, platforms: { panzhi: false } },
      { name: 'QQ2', code: 'QQA', enabled: true, sortOrder: 2, platforms: {} },
    ])
  })
})
