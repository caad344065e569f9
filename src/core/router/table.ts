// The fixed menu table, the permission policies of the view keys and the settings hubs.
import type { Workspace } from '../identity/types'

export type MenuEntryType = 'group' | 'submenu' | 'tabs' | 'item' | 'separator'

export interface MenuEntry {
  /** scope and key joined by "." */
  id: string
  scope: Workspace
  /** the parent's id, or null at the top */
  parent: string | null
  type: MenuEntryType
  label: string
  path?: string
  view?: string
  sort: number
}

type Row = [key: string, parent: string, type: MenuEntryType, label: string, path: string, view: string, sort: number]

function rows(scope: Workspace, list: Row[]): MenuEntry[] {
  return list.map(([key, parent, type, label, path, view, sort]) => ({
    id: `${scope}.${key}`,
    scope,
    parent: parent ? `${scope}.${parent}` : null,
    type,
    label,
    ...(path ? { path } : {}),
    ...(view ? { view } : {}),
    sort,
  }))
}

export const MENU_TABLE: readonly MenuEntry[] = [
  ...rows('platform', [
    ['tenant-group', '', 'group', '租户运营', '', '', 1],
    ['tenants', 'tenant-group', 'item', '租户管理', '/tenants', 'tenants', 1],
    ['platform-accounts', 'tenant-group', 'item', '租户账号', '/platform-accounts', 'platform-accounts', 2],
    ['tenant-tasks', 'tenant-group', 'item', '租户任务', '/tenant-tasks', 'tenant-tasks', 3],
    ['tenant-entitlements', 'tenant-group', 'item', '套餐管理', '/settings/tenant-entitlements', 'tenant-entitlements', 5],
    ['business-management', '', 'group', '平台资料', '', '', 2],
    ['game-catalog', 'business-management', 'tabs', '游戏管理', '', '', 1],
    ['games', 'game-catalog', 'item', '游戏列表', '/games', 'games', 1],
    ['game-servers', 'game-catalog', 'item', '游戏区服', '/game-servers', 'game-servers', 3],
    ['platforms', 'business-management', 'item', '交易平台', '/platforms', 'platforms', 2],
    ['system-management', '', 'group', '系统', '', '', 7],
    ['ops-group', 'system-management', 'submenu', '运维日志', '', '', 3],
    ['operation-logs', 'ops-group', 'item', '操作日志', '/logs/operations', 'operation-logs', 1],
    ['slow-sql', 'ops-group', 'item', '慢 SQL', '/logs/slow-sql', 'slow-sql', 2],
    ['slow-requests', 'ops-group', 'item', '慢接口', '/logs/slow-requests', 'slow-requests', 3],
    ['platform-risk', 'ops-group', 'item', '平台风控', '/logs/platform-risk', 'platform-risk', 4],
    ['platform-push', 'ops-group', 'item', '通信日志', '/logs/platform-push', 'platform-push', 5],
    ['task-steps', 'ops-group', 'item', '任务步骤', '/logs/task-steps', 'task-steps', 6],
    ['inventory-sync', 'ops-group', 'item', '同步明细', '/logs/inventory-sync', 'inventory-sync', 7],
    ['store-sessions', 'ops-group', 'item', '店铺会话', '/logs/store-sessions', 'store-sessions', 8],
  ]),
  ...rows('tenant', [
    ['workbench', '', 'item', '工作台', '/workbench', 'workbench', 0],
    ['accounts', '', 'item', '账号管理', '/accounts', 'accounts', 1],
    ['tasks', '', 'item', '任务中心', '/tasks', 'tasks', 2],
    ['auto-pricing', '', 'item', '智能改价', '/auto-pricing', 'auto-pricing', 3],
    ['channel-accounts', '', 'item', '店铺管理', '/stores', 'channel-accounts', 4],
    ['selection', '', 'tabs', '选号管理', '', '', 5],
    ['selection-entries', 'selection', 'item', '访问入口', '/selection/entries', 'selection-entries', 1],
    ['selection-stats', 'selection', 'item', '访问统计', '/selection/stats', 'selection-stats', 2],
    ['statistics-report', '', 'item', '数据统计', '/statistics/report', 'statistics-report', 7],
  ]),
]

export interface ViewPolicy {
  tenant?: string
  platform?: string
  superOnly?: boolean
  /** registered beside the shell instead of inside it */
  fullscreen?: boolean
}

export const VIEW_POLICIES: Readonly<Record<string, ViewPolicy>> = {
  workbench: { tenant: 'dashboard.view' },
  accounts: { tenant: 'account.view' },
  tasks: { tenant: 'account.view' },
  'auto-pricing': { tenant: 'auto-pricing.view' },
  'channel-accounts': { tenant: 'platforms.view' },
  'selection-entries': { tenant: 'selection.view' },
  'selection-stats': { tenant: 'selection.view' },
  'statistics-report': { tenant: 'statistics.view' },
  'account-options': { tenant: 'dictionary-items.view' },
  organization: { tenant: 'departments.view' },
  'company-profile': { tenant: 'company.view' },
  users: { tenant: 'users.manage', platform: 'platform.users.view' },
  roles: { tenant: 'roles.manage', platform: 'platform.roles.view' },
  reports: { tenant: 'dashboard.view', platform: 'platform.settings.view' },
  tenants: { platform: 'platform.tenants.view' },
  'platform-accounts': { platform: 'platform.accounts.view' },
  'tenant-tasks': { platform: 'platform.tasks.view' },
  'tenant-entitlements': { platform: 'platform.plans.view' },
  games: { platform: 'platform.attributes.view' },
  'game-servers': { platform: 'platform.catalog.view' },
  platforms: { platform: 'platform.channels.view' },
  'platform-settings': { platform: 'platform.settings.view' },
  'api-keys': { platform: 'platform.api-keys.view' },
  'operation-logs': { platform: 'platform.operation-logs.view' },
  'platform-risk': { platform: 'platform.operation-logs.view' },
  'platform-push': { platform: 'platform.operation-logs.view' },
  'task-steps': { platform: 'platform.operation-logs.view' },
  'inventory-sync': { platform: 'platform.operation-logs.view' },
  'store-sessions': { platform: 'platform.operation-logs.view' },
  'slow-sql': { platform: 'platform.slow-sql.view' },
  'slow-requests': { platform: 'platform.slow-requests.view' },
}

export type HubId = 'organization' | 'system' | 'personal'

export interface HubTab {
  path: string
  label: string
  workspaces: readonly Workspace[]
  /** policy name; a tab without one needs no permission */
  policy?: string
}

export interface SettingsHub {
  id: HubId
  label: string
  tabs: readonly HubTab[]
}

const BOTH: readonly Workspace[] = ['platform', 'tenant']

export const SETTINGS_HUBS: readonly SettingsHub[] = [
  {
    id: 'organization',
    label: '组织管理',
    tabs: [
      { path: '/settings/company', label: '公司信息', workspaces: ['tenant'], policy: 'company-profile' },
      { path: '/organization', label: '部门与员工', workspaces: ['tenant'], policy: 'organization' },
      { path: '/users', label: '用户管理', workspaces: ['platform'], policy: 'users' },
      { path: '/settings/roles', label: '角色管理', workspaces: BOTH, policy: 'roles' },
    ],
  },
  {
    id: 'system',
    label: '系统设置',
    tabs: [
      { path: '/settings/dictionaries', label: '业务字典', workspaces: ['tenant'], policy: 'account-options' },
      { path: '/settings/platform-profile', label: '平台设置', workspaces: ['platform'], policy: 'platform-settings' },
      { path: '/settings/platform', label: '全局设置', workspaces: ['platform'], policy: 'platform-settings' },
      { path: '/settings/api-keys', label: 'API 密钥', workspaces: ['platform'], policy: 'api-keys' },
      { path: '/settings/selection', label: '选号页', workspaces: ['tenant'], policy: 'company-profile' },
      { path: '/settings/reports', label: '报表推送', workspaces: BOTH, policy: 'reports' },
    ],
  },
  {
    id: 'personal',
    label: '个人中心',
    tabs: [
      { path: '/settings/profile', label: '我的资料', workspaces: BOTH },
      { path: '/settings/security', label: '安全', workspaces: BOTH },
      { path: '/settings/devices', label: '登录记录', workspaces: BOTH },
    ],
  },
]

/** Old addresses still found in bookmarks and links. */
export const LEGACY_PATHS: Readonly<Record<string, string>> = {
  '/settings/users': '/users',
  '/platform-users': '/users',
  '/platform-roles': '/settings/roles',
  '/settings/tenants': '/tenants',
  '/settings/plans': '/settings/tenant-entitlements',
}

/** Where "/settings?section=…" leads. */
export function settingsSectionPath(section: unknown): string {
  if (section === undefined || section === null || section === '') return '/settings/profile'
  switch (section) {
    case 'departments':
    case 'employees':
      return '/organization'
    case 'dictionary-items':
      return '/platforms'
    case 'game-servers':
      return '/game-servers'
    default:
      return '/games'
  }
}

export const SIGNIN_PATHS: readonly string[] = ['/login', '/register']
