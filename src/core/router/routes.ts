import type { RouteRecordRaw } from 'vue-router'
import { SETTINGS_HUBS, VIEW_POLICIES, settingsSectionPath } from './table'
import { SHELL_ROUTE } from './menu'
import type { FixedScreens, LazyComponent } from './views'
import './meta'

const child = (path: string, redirect: string): RouteRecordRaw => ({ path, redirect })

/** The routes present from start; menu screens are added per identity. */
export function fixedRoutes(screens: FixedScreens, placeholder: (title: string) => LazyComponent): RouteRecordRaw[] {
  const hubChildren: RouteRecordRaw[] = SETTINGS_HUBS.flatMap((hub) =>
    hub.tabs.map((tab) => {
      const policy = tab.policy ? VIEW_POLICIES[tab.policy] : undefined
      return {
        path: tab.path.slice(1),
        component: screens.settings[tab.path] ?? placeholder(tab.label),
        meta: {
          settings: true,
          settingsHub: hub.id,
          title: tab.label,
          workspaces: tab.workspaces,
          ...(policy?.tenant && tab.workspaces.includes('tenant') ? { tenantPermission: policy.tenant } : {}),
          ...(policy?.platform && tab.workspaces.includes('platform') ? { platformPermission: policy.platform } : {}),
        },
      } satisfies RouteRecordRaw
    }),
  )

  return [
    { path: '/select-workspace', component: screens.selectWorkspace },
    { path: '/change-initial-credentials', component: screens.changeCredentials },
    { path: '/no-access', component: screens.noAccess },
    { path: '/m/upload/:token', name: 'phone-upload', component: screens.phoneUpload, meta: { public: true } },
    { path: '/login', name: 'login', component: screens.login },
    { path: '/register', name: 'register', component: screens.register, meta: { public: true } },
    {
      path: '/',
      name: SHELL_ROUTE,
      component: screens.shell,
      children: [
        { path: '', name: 'shop-home', redirect: '/workbench' },
        child('platform-users', '/users'),
        child('platform-roles', '/settings/roles'),
        child('profile', '/settings/profile'),
        child('settings/users', '/users'),
        child('settings/tenants', '/tenants'),
        child('settings/plans', '/settings/tenant-entitlements'),
        {
          path: 'account-entry',
          component: screens.accountEntry,
          meta: { workspaces: ['tenant'], tenantPermission: 'account.create', title: '录入账号' },
        },
        { path: 'settings', redirect: (to) => ({ path: settingsSectionPath(to.query.section), query: {}, hash: to.hash }) },
        ...hubChildren,
      ],
    },
    { path: '/:pathMatch(.*)*', name: 'unmatched', component: screens.noAccess },
  ]
}
