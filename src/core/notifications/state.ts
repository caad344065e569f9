// What the bell, the notification center and other screens share: whether the center is open,
// at which notice, and a signal that makes the bell refresh.
import { reactive } from 'vue'

export const centerState = reactive({
  open: false,
  /** the notice to expand and scroll to once the first page is in */
  focusId: null as string | null,
  /** counts the openings; the center reloads on each */
  openings: 0,
  /** raised whenever the read state changed somewhere; the bell refreshes on it */
  bellSignal: 0,
})

export function openNotificationCenter(focusId: string | null = null): void {
  centerState.focusId = focusId
  centerState.open = true
  centerState.openings++
}

export function closeNotificationCenter(): void {
  centerState.open = false
}

export function signalBellRefresh(): void {
  centerState.bellSignal++
}
