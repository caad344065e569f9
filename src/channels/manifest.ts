// What the channels subsystem brings: the trading platforms and the platform-wide settings.
import { defineManifest } from '@/core/manifest'

export const channelsManifest = defineManifest({
  name: 'channels',
  views: {
    platforms: { title: '交易平台', component: () => import('./platforms/PlatformsView.vue') },
  },
  hubTabs: {
    '/settings/platform': () => import('./settings/SettingsView.vue'),
  },
})
