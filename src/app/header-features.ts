// The features the shell hosts: the global search, the notification bell and the global account entry.
// Each is its own chunk, fetched when the shell first shows it, so the sign-in page stays light.
import { defineAsyncComponent } from 'vue'
import { setShellSlot } from '@/core/shell/header-slots'

setShellSlot('search', defineAsyncComponent(() => import('@/core/search/SearchButton.vue')))
setShellSlot('bell', defineAsyncComponent(() => import('@/core/notifications/NotificationBell.vue')))
// Renders itself only for account.create holders in a tenant workspace.
setShellSlot('account-entry', defineAsyncComponent(() => import('@/inventory/entry/global/GlobalAccountEntry.vue')))
