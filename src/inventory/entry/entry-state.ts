// One entry dialog for the whole application: the list's "录入账号", the entry page and Alt+N
// all open the same one, so its entry tabs survive moving between them.
import { accountCreated, accountEntryRequested } from '../channels'

export function openAccountEntry(): void {
  accountEntryRequested.emit()
}

/** Tells every open screen that an account came into being (the inventory reloads on it). */
export function announceAccountCreated(id: string): void {
  accountCreated.emit({ id })
}
