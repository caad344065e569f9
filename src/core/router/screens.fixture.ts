// The fixed routes a test router needs, shaped as the sign-in and inventory manifests give them:
// core's tests may not reach into the subsystems.
import type { RouteComponent } from 'vue-router'
import type { FixedScreens } from './views'

export function fixtureScreens(screen: RouteComponent, extra: Partial<FixedScreens> = {}): FixedScreens {
  return {
    shell: screen,
    routes: [
      { path: '/login', name: 'login', component: screen },
      { path: '/register', name: 'register', component: screen, public: true },
      { path: '/select-workspace', component: screen },
      { path: '/change-initial-credentials', component: screen },
      { path: '/no-access', component: screen },
      { path: '/m/upload/:token', name: 'phone-upload', component: screen, public: true },
    ],
    shellPages: [
      {
        path: '/account-entry',
        title: '录入账号',
        component: screen,
        workspaces: ['tenant'],
        tenantPermission: 'account.create',
        lastResortHome: true,
      },
    ],
    settings: {},
    ...extra,
  }
}
