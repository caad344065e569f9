// The features the shell header hosts: the global search and the notification bell.
import { setShellSlot } from '@/core/shell/header-slots'
import NotificationBell from '@/core/notifications/NotificationBell.vue'
import SearchButton from '@/core/search/SearchButton.vue'

setShellSlot('search', SearchButton)
setShellSlot('bell', NotificationBell)
