// The update checker of the interface: its state, its views and the hourly schedule.
import type { Pinia } from 'pinia'
import { defineAsyncComponent } from 'vue'
import { onShellCommand, setShellSlot } from '@/core/shell/header-slots'
import { scheduleUpdateChecks, useUpdateStore } from './store'

export { useUpdateStore, scheduleUpdateChecks, CHECK_INTERVAL_MS, INSTALL_FAILED } from './store'
export type { UpdateStore } from './store'
export type { Release, NotesSection } from './rules'
// The views load when first shown (the button in the shell, the card when an update is offered).
export const UpdateButton = defineAsyncComponent(() => import('./UpdateButton.vue'))
export const UpdateViews = defineAsyncComponent(() => import('./UpdateViews.vue'))

/**
 * Creates the update state, puts its button into the shell header, answers the application menu's
 * "检查更新…" and starts the checks.
 */
export function startUpdates(pinia: Pinia): () => void {
  const store = useUpdateStore(pinia)
  setShellSlot('update', UpdateButton)
  const offCommand = onShellCommand('check-update', () => store.openDialog())
  const stopChecks = scheduleUpdateChecks(store)
  return () => {
    offCommand()
    stopChecks()
    setShellSlot('update', null)
  }
}
