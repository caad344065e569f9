// The update checker of the interface: its state, its views and the hourly schedule.
import type { Pinia } from 'pinia'
import { onShellCommand, setShellSlot } from '@/core/shell/header-slots'
import { scheduleUpdateChecks, useUpdateStore } from './store'
import UpdateButton from './UpdateButton.vue'

export { useUpdateStore, scheduleUpdateChecks, CHECK_INTERVAL_MS, INSTALL_FAILED } from './store'
export type { UpdateStore } from './store'
export type { Release, NotesSection } from './rules'
export { default as UpdateViews } from './UpdateViews.vue'
export { default as UpdateCard } from './UpdateCard.vue'
export { UpdateButton }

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
