// One entry dialog for the whole application: the list's "录入账号", the entry page and Alt+N
// all open the same one, so its entry tabs survive moving between them.
import { ref } from 'vue'

export const ACCOUNT_CREATED_EVENT = 'account-created'

export const accountEntryOpen = ref(false)

export function openAccountEntry(): void {
  accountEntryOpen.value = true
}

/** Tells every open screen that an account came into being (the inventory reloads on it). */
export function announceAccountCreated(id: string): void {
  window.dispatchEvent(new CustomEvent(ACCOUNT_CREATED_EVENT, { detail: { id } }))
}
