// Signals the inventory gives to any screen: an account came into being, accounts changed.
import { defineChannel } from '@/core/events'

/** A new account was saved (the entry dialog, the entry page, an import). */
export const accountCreated = defineChannel<{ id: string }>('account-created')

/** Accounts changed through a dialog (sale, listing, after-sale, import); lists reload on it. */
export const accountChanged = defineChannel<{ ids?: string[] }>('account-changed')

/** Asks the one account entry dialog of the shell to open. */
export const accountEntryRequested = defineChannel('account-entry-open')
