// What the reports subsystem brings: the report subscriptions with their send log and templates.
import { defineManifest } from '@/core/manifest'

export const reportsManifest = defineManifest({
  name: 'reports',
  hubTabs: {
    '/settings/reports': () => import('./subscriptions/ReportsView.vue'),
  },
})
