// The update checker of the interface: its state, its views and the hourly schedule.
import type { Pinia } from 'pinia'
import { setShellSlot } from '@/core/shell/header-slots'
import { scheduleUpdateChecks, useUpdateStore } from './store'
import UpdateButton from './UpdateButton.vue'

export { useUpdateStore, scheduleUpdateChecks, CHECK_INTERVAL_MS, INSTALL_FAILED } from './store'
export type { UpdateStore } from './store'
export type { Release, NotesSection } from './rules'
export { default as UpdateViews } from './UpdateViews.vue'
export { default as UpdateCard } from './UpdateCard.vue'
export { UpdateButton }

/** Creates the update state, puts its button into the shell header and starts the checks. */
export function startUpdates(pinia: Pinia): () => void {
  setShellSlot('update', UpdateButton)
  return scheduleUpdateChecks(useUpdateStore(pinia))
}
