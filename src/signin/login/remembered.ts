// Sign-in names remembered on this machine. Reading is forgiving: anything unreadable counts as
// empty, and storage failures never reach the user.

export const REMEMBERED_KEY = 'account-shop:remembered-account'
export const REMEMBER_TTL_MS = 15 * 24 * 60 * 60 * 1000
export const MAX_REMEMBERED = 5

export interface RememberedEntry {
  username: string
  expires: number
}

export type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>

function counts(entry: unknown, now: number): entry is RememberedEntry {
  if (entry === null || typeof entry !== 'object') return false
  const e = entry as Record<string, unknown>
  return typeof e.username === 'string' && typeof e.expires === 'number' && Number.isFinite(e.expires) && e.expires > now
}

/** The entries of a stored value that still count; a lone object is read as a one-entry list. */
export function parseRemembered(raw: string | null, now: number): RememberedEntry[] {
  if (raw === null) return []
  let value: unknown
  try {
    value = JSON.parse(raw)
  } catch {
    return []
  }
  const list = Array.isArray(value) ? value : value !== null && typeof value === 'object' ? [value] : []
  return list.filter((e) => counts(e, now)).map((e) => ({ username: e.username, expires: e.expires }))
}

/** Writes the list back, or removes the key when nothing is left. Storage errors are ignored. */
export function saveRemembered(storage: KeyValueStorage | undefined, entries: readonly RememberedEntry[]): void {
  if (!storage) return
  try {
    if (entries.length === 0) storage.removeItem(REMEMBERED_KEY)
    else storage.setItem(REMEMBERED_KEY, JSON.stringify(entries))
  } catch {
    // a full or blocked storage only means nothing is remembered
  }
}

/** Reads the stored list, drops what no longer counts and writes the rest back. */
export function loadRemembered(storage: KeyValueStorage | undefined, now: number): RememberedEntry[] {
  if (!storage) return []
  let raw: string | null = null
  try {
    raw = storage.getItem(REMEMBERED_KEY)
  } catch {
    return []
  }
  const entries = parseRemembered(raw, now)
  if (raw !== null) saveRemembered(storage, entries)
  return entries
}

/** The list after a successful sign-in: the name moves to the front when remembered, else leaves. */
export function afterSignIn(
  entries: readonly RememberedEntry[],
  username: string,
  remember: boolean,
  now: number,
): RememberedEntry[] {
  const rest = entries.filter((e) => e.username !== username)
  const next = remember ? [{ username, expires: now + REMEMBER_TTL_MS }, ...rest] : rest
  return next.slice(0, MAX_REMEMBERED)
}

/**
 * Names offered under the account field: all of them, unless the typed text narrows the list
 * (non-empty and not already one of the names), in which case those containing it.
 */
export function suggestions(names: readonly string[], typed: string): string[] {
  const text = typed.trim().toLowerCase()
  if (text === '' || names.some((n) => n.toLowerCase() === text)) return [...names]
  return names.filter((n) => n.toLowerCase().includes(text))
}

export function browserStorage(): KeyValueStorage | undefined {
  try {
    return typeof window !== 'undefined' ? window.localStorage : undefined
  } catch {
    return undefined
  }
}
