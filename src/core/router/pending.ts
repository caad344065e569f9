import type { RouteLocationNormalized } from 'vue-router'

// Navigations that must get through while a dialog is still submitting: the session-expiry trip
// would otherwise be refused and leave the user stranded on a page whose session has ended.
const exempt = new Map<string, number>()

export async function exemptFromPending<T>(path: string, navigate: () => Promise<T>): Promise<T> {
  exempt.set(path, (exempt.get(path) ?? 0) + 1)
  try {
    return await navigate()
  } finally {
    const n = (exempt.get(path) ?? 1) - 1
    if (n > 0) exempt.set(path, n)
    else exempt.delete(path)
  }
}

export function isExemptFromPending(to: Pick<RouteLocationNormalized, 'path'>): boolean {
  return exempt.has(to.path)
}

export interface PendingSource {
  refuses(to: { fullPath: string; path: string }, from: { fullPath: string; path: string }): boolean
}

/** The refusal while a submission is pending, with the exemptions above. */
export function pendingRefusal(source: () => PendingSource | null) {
  return (to: RouteLocationNormalized, from: RouteLocationNormalized): boolean | undefined => {
    const s = source()
    if (s && s.refuses(to, from) && !isExemptFromPending(to)) return false
    return undefined
  }
}
