// What the reports subsystem brings: the workbench overview and the statistics report.
import { defineManifest } from '@/core/manifest'

export const reportsManifest = defineManifest({
  name: 'reports',
  views: {
    workbench: { title: '经营概览', component: () => import('./workbench/WorkbenchView.vue') },
    'statistics-report': { title: '数据统计', component: () => import('./statistics/StatisticsView.vue') },
  },
})
