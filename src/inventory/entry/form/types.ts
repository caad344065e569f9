// What the account form offers to the dialogs that host it.
import type { PendingImage } from '@/inventory/screenshots/slots'

/** A new account's screenshot, in the shape `addScreenshotApi` uploads. */
export type { PendingImage }

/** The entry's game, account type and server, each only when chosen. */
export interface EntrySnapshot {
  gameId?: string
  accountType?: string
  serverId?: string
}

export interface EntrySummary {
  /** The trimmed login. */
  account: string
  /** The chosen game's name, or "". */
  game: string
  /** Account type name and server name joined by " · ", or "". */
  server: string
}

export interface AccountEditorFormApi {
  /** Validated values ready to send, or null (the fields show why). */
  collect(): Record<string, unknown> | null
  /** The current values without the login and the password. */
  copyValues(): Record<string, unknown>
  /** The form changed, or screenshots of a new account are waiting. */
  isDirty(): boolean
  hasHiddenError(): boolean
  /** A new account's screenshots, in their order, ready to upload after creation. */
  pendingImages(): PendingImage[]
  snapshot(): EntrySnapshot
  summary(): EntrySummary
  /** Focuses the "游戏账号" input. */
  focusLogin(): void
}
