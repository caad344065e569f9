// What core itself puts into the shell: the global search and the notification bell, and where
// report hits of the search lead (the notification center opens at the notice). Each feature is its
// own chunk, fetched when the shell first shows it, so the sign-in page stays light.
import { defineAsyncComponent } from 'vue'
import { defineManifest } from '../manifest'
import { reportNoticeResult } from '../search/groups'

export const coreManifest = defineManifest({
  name: 'core',
  slots: {
    search: defineAsyncComponent(() => import('../search/SearchButton.vue')),
    bell: defineAsyncComponent(() => import('../notifications/NotificationBell.vue')),
  },
  searchResults: { reports: reportNoticeResult },
})
