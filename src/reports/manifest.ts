// What the reports subsystem brings: the workbench overview, the statistics report, and the report subscriptions
// with their send log and templates.
import { defineManifest } from '@/core/manifest'

export const reportsManifest = defineManifest({
  name: 'reports',
  views: {
    workbench: { title: '经营概览', component: () => import('./workbench/WorkbenchView.vue') },
    'statistics-report': { title: '数据统计', component: () => import('./statistics/StatisticsView.vue') },
  },
  hubTabs: {
    '/settings/reports': () => import('./subscriptions/ReportsView.vue'),
  },
})
