// The view registry and the screens of the fixed routes. Subsystems plug in by replacing a
// placeholder entry with their screen, loaded lazily so each screen is its own chunk.
import { defineComponent, h } from 'vue'
import type { FixedScreens, LazyComponent, ViewRegistry } from '@/core/router'

/** A screen that shows only its title, for screens not built yet. */
export function placeholder(title: string): LazyComponent {
  return () =>
    import('./placeholders/PlaceholderScreen.vue').then((m) =>
      defineComponent({ name: 'PlaceholderView', render: () => h(m.default, { title }) }),
    )
}

const view = (title: string, component: LazyComponent = placeholder(title)) => ({ title, component })

export const VIEW_REGISTRY: ViewRegistry = {
  workbench: view('工作台'),
  accounts: view('账号管理', () => import('@/inventory/accounts/AccountsView.vue')),
  tasks: view('任务中心'),
  'auto-pricing': view('智能改价'),
  'channel-accounts': view('店铺管理'),
  'selection-entries': view('访问入口'),
  'selection-stats': view('访问统计'),
  'statistics-report': view('数据统计'),
  tenants: view('租户管理'),
  'platform-accounts': view('租户账号'),
  'tenant-tasks': view('租户任务'),
  'tenant-entitlements': view('套餐管理'),
  games: view('游戏列表', () => import('@/catalogue/games/GamesView.vue')),
  'game-servers': view('游戏区服', () => import('@/catalogue/servers/ServersView.vue')),
  platforms: view('交易平台'),
  'operation-logs': view('操作日志'),
  'slow-sql': view('慢 SQL'),
  'slow-requests': view('慢接口'),
  'platform-risk': view('平台风控'),
  'platform-push': view('通信日志'),
  'task-steps': view('任务步骤'),
  'inventory-sync': view('同步明细'),
  'store-sessions': view('店铺会话'),
  // policy names of the settings hubs
  'platform-settings': view('平台设置'),
  'account-options': view('业务字典'),
  users: view('用户管理'),
  organization: view('部门与员工'),
  roles: view('角色管理'),
  'api-keys': view('API 密钥'),
  reports: view('报表推送'),
  'company-profile': view('公司信息'),
}

export const FIXED_SCREENS: FixedScreens = {
  shell: () => import('@/core/shell/ShellLayout.vue'),
  login: () => import('@/signin/login/LoginView.vue'),
  register: () => import('@/signin/register/RegisterView.vue'),
  selectWorkspace: () => import('@/signin/workspace/SelectWorkspaceView.vue'),
  changeCredentials: () => import('@/signin/credentials/ChangeCredentialsView.vue'),
  noAccess: () => import('@/signin/noaccess/NoAccessView.vue'),
  phoneUpload: () => import('@/inventory/phone-upload/PhoneUploadView.vue'),
  accountEntry: () => import('@/inventory/entry/AccountEntryView.vue'),
  // settings-hub tab path -> screen; tabs without an entry show a placeholder with their label
  settings: {
    '/settings/dictionaries': () => import('@/catalogue/dictionary/DictionaryView.vue'),
  },
}
