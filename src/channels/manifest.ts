// What the channels subsystem brings: the trading platforms, the platform-wide settings and the stores.
import { defineManifest } from '@/core/manifest'

export const channelsManifest = defineManifest({
  name: 'channels',
  views: {
    platforms: { title: '交易平台', component: () => import('./platforms/PlatformsView.vue') },
    'channel-accounts': { title: '店铺管理', component: () => import('./stores/StoresView.vue') },
  },
  hubTabs: {
    '/settings/platform': () => import('./settings/SettingsView.vue'),
  },
})
