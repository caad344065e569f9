// What the catalogue brings: the games and servers screens, the dictionary tab, the games section's old addresses.
import { defineManifest } from '@/core/manifest'
import { gamesSection } from './sections'

export const catalogueManifest = defineManifest({
  name: 'catalogue',
  views: {
    games: { title: '游戏列表', component: () => import('./games/GamesView.vue') },
    'game-servers': { title: '游戏区服', component: () => import('./servers/ServersView.vue') },
  },
  hubTabs: {
    '/settings/dictionaries': () => import('./dictionary/DictionaryView.vue'),
  },
  routeRules: [gamesSection],
})
