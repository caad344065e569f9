import { describe, expect, it } from 'vitest'
import type { ConfigChange, GameConfigOverview } from '../types'
import { buildServerTree, catalogueLine, changeContent, checkPanzhiId, configsText, orderChanges, snapshotLine, webLink } from './texts'


describe('the server tree', () => {
  it('hangs each server under the node of its path without the last name', () => {
    const tree = buildServerTree([
      { id: '1', label: '大区', path: ['QQ区'] },
      { id: '2', label: '服务器', path: ['QQ区', '一区'] },
      { id: '3', label: '频道', path: ['QQ区', '一区', '频道甲'] },
      { id: '4', label: '区服', path: ['微信区', '二区'] },
    ])
    expect(tree.map((n) => n.key)).toEqual(['QQ区', '微信区/二区'])
    const leaf = tree[0]!.children[0]!.children[0]!
    expect(leaf).toMatchObject({ key: 'QQ区/一区/频道甲', title: '频道甲', label: '频道', id: '3' })
    expect(tree[1]).toMatchObject({ title: '二区', children: [] })
  })
})

const change = (id: string, status: ConfigChange['status']): ConfigChange => ({
  id, kind: 'field-added', status, fieldKey: '', fieldLabel: '', before: '', after: '', result: '', detectedAt: null, resolvedAt: null,
})

describe('the changes table', () => {
  it('lists the newest first and the pending ones before the others', () => {
    const ordered = orderChanges([change('a', 'pending'), change('b', 'auto'), change('c', 'pending'), change('d', 'applied')])
    expect(ordered.map((c) => c.id)).toEqual(['c', 'a', 'd', 'b'])
  })

  it.each([
    ['钻石', '璀璨钻石', '钻石 → 璀璨钻石'],
    ['', '战令等级', '战令等级'],
    ['皮肤截图', '', '皮肤截图'],
  ])('shows %s and %s as "%s"', (before, after, text) => {
    expect(changeContent({ ...change('x', 'pending'), before, after })).toBe(text)
  })
})

describe('the catalogue and snapshot lines', () => {
  it.each([
    ['syncing', { syncing: true, sync: { pangxie: { count: 45 } } }, '正在同步'],
    ['never synced', { syncing: false, sync: { pangxie: { count: 0 } } }, '尚未同步'],
    [
      'synced with counts',
      { syncing: false, counts: { enabled: 1, adapted: 3 }, sync: { pangxie: { checkedAt: '2026-12-20T10:00:00', count: 45, opened: 26 } } },
      '同步于 2026/12/20 10:00:00 · 共 45 个，商家已开通 26 个 · 待适配 1 个 · 已适配 3 个',
    ],
  ])('catalogue line when %s', (_n, meta, text) => {
    expect(catalogueLine(meta)).toBe(text)
  })

  const entry = (pending: number) => ({ capturedAt: null, fields: 0, servers: 0, shots: 0, error: '', pending })
  it.each<[string, GameConfigOverview, { text: string; pending: string }]>([
    ['syncing', { items: [], syncing: true }, { text: '配置快照：正在同步 · 已启用游戏 0 个', pending: '' }],
    [
      'synced with failures and pending changes',
      {
        items: [
          { gameId: 'g1', gameName: 'A', platforms: { pangxie: entry(2), panzhi: entry(1) } },
          { gameId: 'g2', gameName: 'B', platforms: { pangxie: entry(0) } },
        ],
        syncing: false,
        sync: { checkedAt: '2026-12-20T10:00:00', games: 3, failed: 1 },
      },
      { text: '配置快照：同步于 2026/12/20 10:00:00 · 3 个游戏平台，失败 1 个 · 已启用游戏 2 个', pending: '待确认变化 3 项' },
    ],
    ['never synced', { items: [], syncing: false, sync: { checkedAt: null } }, { text: '配置快照：尚未同步 · 已启用游戏 0 个', pending: '' }],
  ])('snapshot line when %s', (_n, overview, line) => {
    expect(snapshotLine(overview)).toEqual(line)
  })

  it('names each config by platform and method', () => {
    expect(configsText(['pangxie:import', 'panzhi:single', 'pangxie:publish'])).toBe('螃蟹导入、盼之发布、螃蟹发布')
  })
})

describe('inputs and links', () => {
  it.each([
    [' 1001 ', '1001', ''],
    ['', '', ''],
    ['10a', '10a', '盼之游戏 ID 只能是数字'],
  ])('盼之 id %j', (typed, value, error) => {
    expect(checkPanzhiId(typed)).toEqual({ value, error })
  })

  it('opens template links only on the web', () => {
    expect(webLink('https://www.pangxie.example/t?g=1')).toBe('https://www.pangxie.example/t?g=1')
    expect(webLink('file:///etc/passwd')).toBeNull()
    expect(webLink('vavidod://open')).toBeNull()
    expect(webLink('not a url')).toBeNull()
  })
})
