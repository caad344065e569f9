// Revealed passwords, kept in memory per account id and version so an edit elsewhere forces a fresh reveal.
// The cache is dropped whenever the signed-in user or workspace changes, including sign-out.
import { useIdentityStore } from '@/core/identity'

export interface PasswordCache {
  get(id: string, version: number): string | undefined
  set(id: string, version: number, password: string): void
  clear(): void
  readonly size: number
}

export function createPasswordCache(): PasswordCache {
  const entries = new Map<string, string>()
  const key = (id: string, version: number) => `${id}\u0000${version}`
  return {
    get: (id, version) => entries.get(key(id, version)),
    set(id, version, password) {
      for (const k of [...entries.keys()]) if (k.startsWith(`${id}\u0000`)) entries.delete(k)
      entries.set(key(id, version), password)
    },
    clear: () => entries.clear(),
    get size() {
      return entries.size
    },
  }
}

/** Reveals through `reveal` unless the same account and version was revealed before. */
export async function cachedReveal(
  cache: PasswordCache,
  id: string,
  version: number,
  reveal: (id: string) => Promise<string>,
): Promise<string> {
  const hit = cache.get(id, version)
  if (hit !== undefined) return hit
  const password = await reveal(id)
  cache.set(id, version, password)
  return password
}

let shared: PasswordCache | undefined

/** The one cache of the interface, cleared on every change of identity or workspace. */
export function usePasswordCache(): PasswordCache {
  if (!shared) {
    const cache = createPasswordCache()
    useIdentityStore().onSubjectChange(() => cache.clear())
    shared = cache
  }
  return shared
}
