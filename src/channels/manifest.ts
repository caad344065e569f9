// What the channels subsystem brings: the trading platforms, the platform-wide settings, the stores,
// automatic pricing, the selection storefront, and the operator's platform profile with the defaults of new tenants.
import { defineManifest } from '@/core/manifest'

export const channelsManifest = defineManifest({
  name: 'channels',
  views: {
    platforms: { title: '交易平台', component: () => import('./platforms/PlatformsView.vue') },
    'channel-accounts': { title: '店铺管理', component: () => import('./stores/StoresView.vue') },
    'auto-pricing': { title: '智能改价', component: () => import('./pricing/AutoPricingView.vue') },
    'platform-push': { title: '通信日志', component: () => import('./logs/TrafficLogView.vue') },
    'platform-risk': { title: '平台风控', component: () => import('./logs/RiskLogView.vue') },
    'task-steps': { title: '任务步骤', component: () => import('./logs/TaskStepsView.vue') },
    'inventory-sync': { title: '同步明细', component: () => import('./logs/InventorySyncView.vue') },
    'store-sessions': { title: '店铺会话', component: () => import('./logs/StoreSessionsView.vue') },
    'selection-entries': { title: '访问入口', component: () => import('./selection/SelectionEntriesView.vue') },
    'selection-stats': { title: '访问统计', component: () => import('./selection/SelectionStatsView.vue') },
  },
  hubTabs: {
    '/settings/platform': () => import('./settings/SettingsView.vue'),
    '/settings/selection': () => import('./selection/SelectionSettingsView.vue'),
    '/settings/platform-profile': () => import('./platform-profile/PlatformProfileView.vue'),
  },
})
