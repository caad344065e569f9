// What the operator's console brings: the tenants and plans pages, the tenant tasks, every tenant's game accounts,
// and the system logs.
import { defineManifest } from '@/core/manifest'

export const operatorManifest = defineManifest({
  name: 'operator',
  views: {
    // tenants and plans
    tenants: { title: '租户管理', component: () => import('./tenants/TenantsView.vue') },
    'tenant-entitlements': { title: '套餐管理', component: () => import('./plans/PlansView.vue') },
    // every company's platform tasks and login machines
    'tenant-tasks': { title: '租户任务', component: () => import('./tenant-tasks/TenantTasksView.vue') },
    // every tenant's game accounts
    'platform-accounts': { title: '租户账号', component: () => import('./platform-accounts/PlatformAccountsView.vue') },
    // system logs
    'operation-logs': { title: '操作日志', component: () => import('./logs/OperationsView.vue') },
    'slow-sql': { title: '慢 SQL', component: () => import('./logs/SlowSqlView.vue') },
    'slow-requests': { title: '慢接口', component: () => import('./logs/SlowRequestsView.vue') },
  },
})
