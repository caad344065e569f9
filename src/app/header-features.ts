// The features the shell hosts: the global search, the notification bell and the global account entry.
import { defineAsyncComponent } from 'vue'
import { setShellSlot } from '@/core/shell/header-slots'
import NotificationBell from '@/core/notifications/NotificationBell.vue'
import SearchButton from '@/core/search/SearchButton.vue'

setShellSlot('search', SearchButton)
setShellSlot('bell', NotificationBell)
// Renders itself only for account.create holders in a tenant workspace.
setShellSlot('account-entry', defineAsyncComponent(() => import('@/inventory/entry/global/GlobalAccountEntry.vue')))
