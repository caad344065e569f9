// The sidebar's collapsed state, kept across runs.
export const SIDEBAR_KEY = '__sidebar_collapsed_state'

export interface SidebarState {
  /** The menu sidebar is collapsed to icons. */
  leading: boolean
  /** A second side this shell does not use; kept as stored. */
  trailing: boolean
}

export function readSidebarState(storage: Pick<Storage, 'getItem'> | null = globalThis.localStorage ?? null): SidebarState {
  try {
    const raw = storage?.getItem(SIDEBAR_KEY)
    const v = raw ? (JSON.parse(raw) as unknown) : null
    if (v && typeof v === 'object') {
      const o = v as Record<string, unknown>
      return { leading: o.leading === true, trailing: o.trailing === true }
    }
  } catch {
    // unreadable content counts as empty
  }
  return { leading: false, trailing: false }
}

export function writeSidebarState(state: SidebarState, storage: Pick<Storage, 'setItem'> | null = globalThis.localStorage ?? null): void {
  try {
    storage?.setItem(SIDEBAR_KEY, JSON.stringify({ leading: state.leading, trailing: state.trailing }))
  } catch {
    // a full or refused storage only loses the preference
  }
}
