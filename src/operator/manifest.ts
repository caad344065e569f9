// What the operator console brings: the system logs.
import { defineManifest } from '@/core/manifest'

export const operatorManifest = defineManifest({
  name: 'operator',
  views: {
    'operation-logs': { title: '操作日志', component: () => import('./logs/OperationsView.vue') },
    'slow-sql': { title: '慢 SQL', component: () => import('./logs/SlowSqlView.vue') },
    'slow-requests': { title: '慢接口', component: () => import('./logs/SlowRequestsView.vue') },
  },
})
