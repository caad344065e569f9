// Signals of the notifications: a request from any screen to open the center (at a notice), and
// a change of read state somewhere, on which the bell refreshes.
import { defineChannel } from '../events'

export const notificationCenterRequests = defineChannel<{ focusId: string | null }>('notification-center-open')

export const notificationsChanged = defineChannel('notifications-changed')

export function openNotificationCenter(focusId: string | null = null): void {
  notificationCenterRequests.emit({ focusId })
}

export function signalBellRefresh(): void {
  notificationsChanged.emit()
}
