import { afterEach, describe, expect, it, vi } from 'vitest'
import { buildMenuTree } from '@/core/shell/menu-tree'
import { SETTINGS_HUBS } from '@/core/router/table'
import { createBusinessSearch } from './business'
import { menuCandidates } from './candidates'
import {
  effectiveSelection,
  groupCountText,
  mayPlatformSearch,
  moveSelection,
  platformGroups,
  recentGroup,
  reportNoticeResult,
  tenantGroups,
  withQueryKey,
} from './groups'
import { highlightSegments } from './highlight'
import { matchMenu, queryTerms } from './match'
import { loadPinyin } from './pinyin'

const entries = [
  { id: 'tenant.workbench', type: 'item' as const, label: '工作台', path: '/workbench', sort: 0 },
  { id: 'tenant.accounts', type: 'item' as const, label: '账号管理', path: '/accounts', sort: 1 },
  { id: 'tenant.channel-accounts', type: 'item' as const, label: '店铺管理', path: '/stores', sort: 4 },
  { id: 'tenant.selection', type: 'tabs' as const, label: '选号管理', sort: 5 },
  { id: 'tenant.selection-entries', parent: 'tenant.selection', type: 'item' as const, label: '访问入口', path: '/selection/entries', sort: 1 },
  { id: 'tenant.selection-stats', parent: 'tenant.selection', type: 'item' as const, label: '访问统计', path: '/selection/stats', sort: 2 },
  { id: 'platform.ops', type: 'group' as const, label: '系统', sort: 7 },
  { id: 'platform.ops-group', parent: 'platform.ops', type: 'submenu' as const, label: '运维日志', sort: 3 },
  { id: 'platform.slow-sql', parent: 'platform.ops-group', type: 'item' as const, label: '慢 SQL', path: '/logs/slow-sql', sort: 2 },
]
const hidden = new Set(['/selection/stats', '/settings/company'])
const canVisit = (p: string) => !hidden.has(p.split('?')[0]!)
const candidates = menuCandidates(buildMenuTree(entries, canVisit), SETTINGS_HUBS, 'tenant', canVisit)

describe('menu candidates', () => {
  it('flattens the tree and the hubs of the kind to visitable pages with their ancestors', () => {
    const rows = candidates.map((c) => `${c.label}|${c.description}|${c.path}`)
    expect(rows.slice(0, 6)).toEqual([
      '工作台||/workbench',
      '账号管理||/accounts',
      '店铺管理||/stores',
      '访问入口|选号管理|/selection/entries',
      '慢 SQL|系统 / 运维日志|/logs/slow-sql',
      '部门与员工|组织管理|/organization',
    ])
    expect(rows).toContain('报表推送|系统设置|/settings/reports')
    expect(rows.some((r) => r.includes('/selection/stats') || r.includes('/settings/company') || r.includes('/users|'))).toBe(false)
  })
})

describe('matching menu pages', () => {
  it.each([
    ['账号', ['账号管理']],
    ['  SQL  ', ['慢 SQL']],
    ['运维 sql', ['慢 SQL']],
    ['/selection', ['访问入口', '选号页']],
    ['选号 访问', ['访问入口']],
    ['nothing', []],
    ['', []],
  ])('by text: %o', (q, labels) => {
    expect(matchMenu(candidates, q).map((c) => c.label)).toEqual(labels)
  })

  it.each([
    ['zhgl', ['账号管理']],
    ['zhanghao', ['账号管理']],
    ['ZHGL', ['账号管理']],
    ['dp', ['店铺管理']],
    ['xhgl fwrk', ['访问入口']],
    ['gzt', ['工作台']],
    ['ywrz', ['慢 SQL']],
  ])('by pinyin: %o', async (q, labels) => {
    const pinyin = await loadPinyin()
    expect(matchMenu(candidates, q, pinyin).map((c) => c.label)).toEqual(labels)
  })

  it('puts the page whose label is the query first, else keeps the order', () => {
    const list = [
      { key: 'a', label: '账号管理', description: '', path: '/a', iconId: 'a' },
      { key: 'b', label: '账号', description: '', path: '/b', iconId: 'b' },
    ]
    expect(matchMenu(list, ' 账号 ').map((c) => c.key)).toEqual(['b', 'a'])
    expect(matchMenu(list, '账').map((c) => c.key)).toEqual(['a', 'b'])
    expect(queryTerms('  A  b\tC ')).toEqual(['a', 'b', 'c'])
  })
})

describe('highlighting', () => {
  it.each([
    ['王海 · merchant', ['mer'], [['王海 · ', false], ['mer', true], ['chant', false]]],
    ['Merchant merchant', ['MER'], [['Mer', true], ['chant ', false], ['mer', true], ['chant', false]]],
    ['abcabc', ['bc', 'abc'], [['abc', true], ['abc', true]]],
    ['日报 · 12月', ['月', '日'], [['日', true], ['报 · 12', false], ['月', true]]],
    ['plain', [], [['plain', false]]],
  ])('%o with %o', (text, terms, segments) => {
    expect(highlightSegments(text, terms).map((s) => [s.text, s.hit])).toEqual(segments)
  })
})

describe('the business search', () => {
  afterEach(() => {
    vi.useRealTimers()
  })

  it('sends one search 250 ms after the last of quick keystrokes', async () => {
    vi.useFakeTimers()
    const run = vi.fn(async (q: string) => q)
    const s = createBusinessSearch({ run })
    s.set('a')
    await vi.advanceTimersByTimeAsync(100)
    s.set('ab')
    await vi.advanceTimersByTimeAsync(100)
    s.set('abc')
    expect(s.state.status).toBe('loading')
    await vi.advanceTimersByTimeAsync(249)
    expect(run).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(run.mock.calls).toEqual([['abc']])
    expect(s.state).toMatchObject({ status: 'done', result: 'abc' })
  })

  it('uses only the answer to the newest query', async () => {
    vi.useFakeTimers()
    const answers: Record<string, (v: string) => void> = {}
    const s = createBusinessSearch({ run: (q: string) => new Promise<string>((ok) => (answers[q] = ok)) })
    s.set('old')
    await vi.advanceTimersByTimeAsync(250)
    s.set('new')
    await vi.advanceTimersByTimeAsync(250)
    answers.new!('new result')
    await vi.advanceTimersByTimeAsync(0)
    answers.old!('old result')
    await vi.advanceTimersByTimeAsync(0)
    expect(s.state.result).toBe('new result')
  })

  it('cancels on reset and on an emptied query, and retries at once after a failure', async () => {
    vi.useFakeTimers()
    const run = vi.fn().mockRejectedValueOnce(new Error('down')).mockResolvedValue('ok')
    const s = createBusinessSearch({ run })
    s.set('x')
    s.reset()
    s.set('y')
    s.set('  ')
    await vi.advanceTimersByTimeAsync(500)
    expect(run).not.toHaveBeenCalled()
    expect(s.state.status).toBe('idle')
    s.set('z')
    await vi.advanceTimersByTimeAsync(250)
    expect(s.state.status).toBe('failed')
    s.retry()
    expect(s.state.status).toBe('loading')
    await vi.advanceTimersByTimeAsync(0)
    expect(run.mock.calls).toEqual([['z'], ['z']])
    expect(s.state).toMatchObject({ status: 'done', result: 'ok' })
  })
})

describe('business groups', () => {
  it('keeps visitable hits, the answered totals, and opens reports at the notice on the current page', () => {
    const answer = {
      groups: [
        {
          id: 'organization',
          label: '组织成员',
          total: 7,
          items: [
            { id: 'u1', label: '王海', path: '/organization?keyword=m', match: '王海 · merchant' },
            { id: 'u2', label: '藏起', path: '/settings/company' },
            { id: 3, label: 'bad', path: '/x' },
          ],
        },
        { id: 'reports', label: '报表通知', total: 1, items: [{ id: 'ntc 1/2', label: '日报', path: '/settings/reports' }] },
        { id: 'tasks', label: '任务', total: 1, items: [{ id: 't', label: '不可见', path: '/selection/stats' }] },
      ],
    }
    const groups = tenantGroups(answer, '/accounts?status=%E5%BE%85%E4%B8%8A%E6%9E%B6#top', canVisit, { reports: reportNoticeResult })
    expect(groups.map((g) => [g.id, g.items.map((i) => i.label), g.total])).toEqual([
      ['organization', ['王海'], 7],
      ['reports', ['日报'], 1],
    ])
    expect(groups[1]!.items[0]!.path).toBe('/accounts?status=%E5%BE%85%E4%B8%8A%E6%9E%B6&reportNotice=ntc%201%2F2#top')
    expect(groups[0]!.items[0]).toMatchObject({ iconId: 'organization', match: '王海 · merchant' })
    expect(groups.map(groupCountText)).toEqual(['前1项，共7项', ''])
    expect(tenantGroups({ groups: 'x' }, '/', canVisit)).toEqual([])
  })

  it('names the operator groups and asks only when a result page may be visited', () => {
    const groups = platformGroups(
      {
        tenants: { items: [{ id: 't', label: '星河', path: '/tenants?keyword=xinghe' }], total: 1 },
        accounts: { items: [], total: 0 },
        plans: { items: [{ id: 'p', label: '基础版', path: '/selection/stats' }], total: 1 },
      },
      canVisit,
    )
    expect(groups.map((g) => g.label)).toEqual(['租户'])
    expect(mayPlatformSearch((p) => p === '/platform-accounts')).toBe(true)
    expect(mayPlatformSearch(() => false)).toBe(false)
  })

  it('shows recent pages as their menu candidate, else by label or path under 个人设置', () => {
    const labelOf = (p: string) => (p === '/settings/devices-old' ? '登录记录' : undefined)
    const g = recentGroup(['/stores', '/settings/profile', '/settings/devices-old', '/gone'], candidates, labelOf)
    expect(g!.items.map((i) => [i.label, i.description])).toEqual([
      ['店铺管理', ''],
      ['我的资料', '个人中心'],
      ['登录记录', '个人设置'],
      ['/gone', '个人设置'],
    ])
    expect(recentGroup([], candidates, () => undefined)).toBeNull()
  })

  it('sets one query key and keeps the rest of the address', () => {
    expect(withQueryKey('/a', 'k', 'v w')).toBe('/a?k=v%20w')
    expect(withQueryKey('/a?k=old&x=1', 'k', 'new')).toBe('/a?k=new&x=1')
  })
})

describe('moving the selection', () => {
  const keys = ['a', 'b', 'c']
  it.each([
    [null, 1, 'a'],
    [null, -1, 'c'],
    ['a', -1, 'c'],
    ['c', 1, 'a'],
    ['b', 1, 'c'],
    ['gone', 1, 'a'],
  ] as const)('from %o by %i → %o', (from, delta, to) => {
    expect(moveSelection(keys, from, delta)).toBe(to)
  })

  it('falls back to the first item when the selected one is gone', () => {
    expect(effectiveSelection(keys, 'b')).toBe('b')
    expect(effectiveSelection(keys, 'x')).toBe('a')
    expect(effectiveSelection([], 'x')).toBeNull()
    expect(moveSelection([], 'x', 1)).toBeNull()
  })
})
