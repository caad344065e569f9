// What core itself puts into the shell: the global search and the notification bell, and where
// report hits of the search lead (the notification center opens at the notice).
import { defineManifest } from '../manifest'
import NotificationBell from '../notifications/NotificationBell.vue'
import SearchButton from '../search/SearchButton.vue'
import { reportNoticeResult } from '../search/groups'

export const coreManifest = defineManifest({
  name: 'core',
  slots: { search: SearchButton, bell: NotificationBell },
  searchResults: { reports: reportNoticeResult },
})
