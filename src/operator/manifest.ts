// What the operator's console brings: the tenants and the plans pages.
import { defineManifest } from '@/core/manifest'

export const operatorManifest = defineManifest({
  name: 'operator',
  views: {
    // tenants and plans
    tenants: { title: '租户管理', component: () => import('./tenants/TenantsView.vue') },
    'tenant-entitlements': { title: '套餐管理', component: () => import('./plans/PlansView.vue') },
  },
})
