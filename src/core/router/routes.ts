import type { RouteRecordRaw } from 'vue-router'
import { NO_ACCESS } from './guard'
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
        component: screens.settings?.[tab.path] ?? placeholder(tab.label),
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

  const pages: RouteRecordRaw[] = (screens.shellPages ?? []).map((p) => ({
    path: p.path.slice(1),
    component: p.component,
    meta: {
      workspaces: p.workspaces,
      title: p.title,
      ...(p.tenantPermission ? { tenantPermission: p.tenantPermission } : {}),
      ...(p.platformPermission ? { platformPermission: p.platformPermission } : {}),
    },
  }))
  const outside: RouteRecordRaw[] = screens.routes.map((r) => ({
    path: r.path,
    component: r.component,
    ...(r.name ? { name: r.name } : {}),
    ...(r.public ? { meta: { public: true } } : {}),
  }))
  const noAccess = screens.routes.find((r) => r.path === NO_ACCESS)?.component ?? placeholder('暂无权限')

  return [
    ...outside,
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
        ...pages,
        { path: 'settings', redirect: (to) => ({ path: settingsSectionPath(to.query.section), query: {}, hash: to.hash }) },
        ...hubChildren,
      ],
    },
    { path: '/:pathMatch(.*)*', name: 'unmatched', component: noAccess },
  ]
}
