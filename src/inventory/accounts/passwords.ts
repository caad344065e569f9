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

// One cache per identity store, so it always listens to the store the interface signs in with.
const caches = new WeakMap<object, PasswordCache>()

/** The cache of the interface, cleared on every change of identity or workspace. */
export function usePasswordCache(): PasswordCache {
  const identity = useIdentityStore()
  let cache = caches.get(identity)
  if (!cache) {
    const created = createPasswordCache()
    identity.onSubjectChange(() => created.clear())
    caches.set(identity, created)
    cache = created
  }
  return cache
}
