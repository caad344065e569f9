// What the channels subsystem brings: the trading platforms, the platform-wide settings, the stores and
// automatic pricing.
import { defineManifest } from '@/core/manifest'

export const channelsManifest = defineManifest({
  name: 'channels',
  views: {
    platforms: { title: '交易平台', component: () => import('./platforms/PlatformsView.vue') },
    'channel-accounts': { title: '店铺管理', component: () => import('./stores/StoresView.vue') },
    'auto-pricing': { title: '智能改价', component: () => import('./pricing/AutoPricingView.vue') },
  },
  hubTabs: {
    '/settings/platform': () => import('./settings/SettingsView.vue'),
  },
})
