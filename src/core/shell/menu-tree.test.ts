import { describe, expect, it } from 'vitest'
import {
  activeEntryId,
  badgeText,
  taskBadgeLabel,
  buildMenuTree,
  pageSection,
  pageTitle,
  submenusAround,
  type HubInput,
  type MenuEntryInput,
  type MenuNode,
} from './menu-tree'

// A slice of the operator's menu, deliberately listed out of order.
const PLATFORM: MenuEntryInput[] = [
  { id: 'platform.system-management', type: 'group', label: '系统', sort: 7 },
  { id: 'platform.ops-group', parent: 'platform.system-management', type: 'submenu', label: '运维日志', sort: 3 },
  { id: 'platform.slow-sql', parent: 'platform.ops-group', type: 'item', label: '慢 SQL', path: '/logs/slow-sql', sort: 2 },
  { id: 'platform.operation-logs', parent: 'platform.ops-group', type: 'item', label: '操作日志', path: '/logs/operations', sort: 1 },
  { id: 'platform.business-management', type: 'group', label: '平台资料', sort: 2 },
  { id: 'platform.game-catalog', parent: 'platform.business-management', type: 'tabs', label: '游戏管理', sort: 1 },
  { id: 'platform.game-servers', parent: 'platform.game-catalog', type: 'item', label: '游戏区服', path: '/game-servers', sort: 3 },
  { id: 'platform.games', parent: 'platform.game-catalog', type: 'item', label: '游戏列表', path: '/games', sort: 1 },
  { id: 'platform.platforms', parent: 'platform.business-management', type: 'item', label: '交易平台', path: '/platforms', sort: 2 },
  { id: 'platform.tenant-group', type: 'group', label: '租户运营', sort: 1 },
  { id: 'platform.tenants', parent: 'platform.tenant-group', type: 'item', label: '租户管理', path: '/tenants', sort: 1 },
]

const HUBS: HubInput[] = [
  {
    id: 'organization',
    label: '组织管理',
    tabs: [
      { path: '/settings/company', label: '公司信息', workspaces: ['tenant'] },
      { path: '/users', label: '用户管理', workspaces: ['platform'] },
      { path: '/settings/roles', label: '角色管理', workspaces: ['platform', 'tenant'] },
    ],
  },
  {
    id: 'personal',
    label: '个人中心',
    tabs: [
      { path: '/settings/profile', label: '我的资料', workspaces: ['platform', 'tenant'] },
      { path: '/settings/security', label: '安全', workspaces: ['platform', 'tenant'] },
    ],
  },
]

const all = () => true
const except =
  (...paths: string[]) =>
  (p: string) =>
    !paths.includes(p)

/** A compact picture of a tree: labels, nesting and item paths. */
function shape(nodes: MenuNode[]): unknown[] {
  return nodes.map((n) =>
    n.type === 'item'
      ? n.tabs
        ? `${n.label}→${n.path}[${n.tabs.map((t) => t.label).join(',')}]`
        : `${n.label}→${n.path}`
      : n.type === 'separator'
        ? '—'
        : { [n.label]: shape(n.children) },
  )
}

describe('menu tree', () => {
  it('orders by sort then id and nests groups, tabs and submenus, then the hubs', () => {
    expect(shape(buildMenuTree(PLATFORM, all, HUBS, 'platform'))).toEqual([
      { 租户运营: ['租户管理→/tenants'] },
      { 平台资料: ['游戏管理→/games[游戏列表,游戏区服]', '交易平台→/platforms'] },
      { 系统: [{ 运维日志: ['操作日志→/logs/operations', '慢 SQL→/logs/slow-sql'] }] },
      '组织管理→/users',
      '个人中心→/settings/profile',
    ])
  })

  it('breaks ties of equal sort by id', () => {
    const tree = buildMenuTree(
      [
        { id: 'tenant.b', type: 'item', label: 'B', path: '/b', sort: 1 },
        { id: 'tenant.a', type: 'item', label: 'A', path: '/a', sort: 1 },
      ],
      all,
    )
    expect(shape(tree)).toEqual(['A→/a', 'B→/b'])
  })

  it('drops what may not be visited and containers left empty', () => {
    const tree = buildMenuTree(PLATFORM, except('/games', '/logs/operations', '/logs/slow-sql', '/users'), HUBS, 'platform')
    expect(shape(tree)).toEqual([
      { 租户运营: ['租户管理→/tenants'] },
      // the tabs item falls back to its first visitable tab
      { 平台资料: ['游戏管理→/game-servers[游戏区服]', '交易平台→/platforms'] },
      // the hub's entry opens its first visitable tab for this kind
      '组织管理→/settings/roles',
      '个人中心→/settings/profile',
    ])
    const none = buildMenuTree(PLATFORM, except('/games', '/game-servers', '/platforms', '/tenants'))
    expect(shape(none)).toEqual([{ 系统: [{ 运维日志: ['操作日志→/logs/operations', '慢 SQL→/logs/slow-sql'] }] }])
  })

  it('shows a hub only when it has a visitable tab for the workspace kind', () => {
    const tree = buildMenuTree([], except('/settings/roles'), [HUBS[0]!], 'tenant')
    expect(shape(tree)).toEqual(['组织管理→/settings/company'])
    expect(buildMenuTree([], except('/settings/roles', '/settings/company'), [HUBS[0]!], 'tenant')).toEqual([])
    expect(tree[0]).toMatchObject({ id: 'hub:organization', hub: 'organization' })
  })

  it('keeps a separator only between remaining entries', () => {
    const entries: MenuEntryInput[] = [
      { id: 't.s0', type: 'separator', label: '', sort: 0 },
      { id: 't.a', type: 'item', label: 'A', path: '/a', sort: 1 },
      { id: 't.s1', type: 'separator', label: '', sort: 2 },
      { id: 't.hidden', type: 'item', label: 'H', path: '/h', sort: 3 },
      { id: 't.s2', type: 'separator', label: '', sort: 4 },
      { id: 't.b', type: 'item', label: 'B', path: '/b', sort: 5 },
      { id: 't.s3', type: 'separator', label: '', sort: 6 },
      { id: 't.gone', type: 'item', label: 'G', path: '/g', sort: 7 },
    ]
    expect(shape(buildMenuTree(entries, except('/h', '/g')))).toEqual(['A→/a', '—', 'B→/b'])
  })
})

describe('active entry and open submenus', () => {
  const tree = buildMenuTree(PLATFORM, all, HUBS, 'platform')
  it.each([
    ['/tenants', null, 'platform.tenants'],
    ['/game-servers', null, 'platform.game-catalog'],
    ['/games', null, 'platform.game-catalog'],
    ['/logs/slow-sql', null, 'platform.slow-sql'],
    ['/settings/roles', 'organization', 'hub:organization'],
    ['/users', 'organization', 'hub:organization'],
    ['/nowhere', null, null],
  ])('%s (hub %s) → %s', (path, hub, id) => {
    expect(activeEntryId(tree, path, hub)).toBe(id)
  })

  it('opens every submenu around the active entry and none for top-level items', () => {
    expect(submenusAround(tree, 'platform.slow-sql')).toEqual(['platform.ops-group'])
    expect(submenusAround(tree, 'platform.tenants')).toEqual([])
    expect(submenusAround(tree, null)).toEqual([])
  })
})

describe('page title and section tabs', () => {
  const tree = buildMenuTree(PLATFORM, all, HUBS, 'platform')

  it('a hub page takes the hub label and its visitable tabs for the kind', () => {
    const s = pageSection(tree, '/settings/roles', HUBS[0], 'platform', except('/users'))
    expect(pageTitle(s, '角色')).toBe('组织管理')
    expect(s.tabs.map((t) => t.path)).toEqual(['/settings/roles'])
  })

  it('a tab of a tabs item takes the item label and its tabs', () => {
    const s = pageSection(tree, '/game-servers', null, 'platform', all)
    expect(pageTitle(s, '区服')).toBe('游戏管理')
    expect(s.tabs.map((t) => t.label)).toEqual(['游戏列表', '游戏区服'])
  })

  it('any other screen keeps its own title and has no section tabs', () => {
    const s = pageSection(tree, '/tenants', null, 'platform', all)
    expect(pageTitle(s, '租户管理')).toBe('租户管理')
    expect(s.tabs).toEqual([])
  })
})

describe('count badge', () => {
  it.each([
    [0, ''],
    [-3, ''],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
    [Number.NaN, ''],
  ])('%s → "%s"', (n, text) => {
    expect(badgeText(n)).toBe(text)
  })
})

describe('the task badge’s spoken label', () => {
  it.each([
    [0, undefined],
    [3, '任务中心，3 个任务处理中'],
    [150, '任务中心，150 个任务处理中'],
  ])('%s running → %s', (n, label) => {
    expect(taskBadgeLabel('任务中心', n)).toBe(label)
  })
})
