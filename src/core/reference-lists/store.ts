// The shared reference lists (games, servers, departments, employees, dictionary items), loaded
// once per identity and read by many screens.
import { defineStore } from 'pinia'
import { shallowRef } from 'vue'
import { api, readItems, showApiError } from '@/core/api'
import { useIdentityStore } from '@/core/identity'

export const CATALOG_KINDS = ['games', 'game-servers', 'departments', 'employees', 'dictionary-items'] as const
export type CatalogKind = (typeof CATALOG_KINDS)[number]

export interface CatalogRecord {
  id: string | number
  enabled?: boolean
  displayName?: string
  name?: string
  label?: string
  [field: string]: unknown
}

/**
 * The record type of a list, where the subsystem that owns the records names it (by augmenting
 * this interface); lists nobody names hold plain records.
 */
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface ReferenceListRecords {}

export type RecordOf<K extends CatalogKind> = K extends keyof ReferenceListRecords ? ReferenceListRecords[K] : CatalogRecord

export interface CatalogOption {
  value: string | number
  label: string
}

/** Which permissions let the user see a list; any one of them suffices. */
export const CATALOG_VIEW_KEYS: Record<CatalogKind, string[]> = {
  games: ['games.view', 'account.create'],
  'game-servers': ['game-servers.view', 'account.create'],
  departments: ['departments.view'],
  employees: ['account.view'],
  'dictionary-items': ['dictionary-items.view', 'account.view'],
}

const QUERY: Partial<Record<CatalogKind, Record<string, unknown>>> = {
  'dictionary-items': { page: 1, pageSize: 100, includeDeleted: true },
}

function textOf(r: CatalogRecord): string | undefined {
  for (const t of [r.displayName, r.name, r.label]) if (typeof t === 'string' && t !== '') return t
  return undefined
}

export const useCatalogStore = defineStore('catalog', () => {
  const lists = shallowRef<Record<CatalogKind, CatalogRecord[]>>(emptyLists())
  let loads = 0

  function emptyLists(): Record<CatalogKind, CatalogRecord[]> {
    return { games: [], 'game-servers': [], departments: [], employees: [], 'dictionary-items': [] }
  }

  /** Loads every list the user may see; true when all of them loaded. An older load's answers are dropped. */
  async function load(): Promise<boolean> {
    const at = ++loads
    const identity = useIdentityStore()
    if (!identity.signedIn) await identity.loadIdentity()
    const results = await Promise.all(
      CATALOG_KINDS.map(async (kind): Promise<[CatalogKind, CatalogRecord[] | null]> => {
        if (!CATALOG_VIEW_KEYS[kind].some((k) => identity.can(k))) return [kind, []]
        try {
          const answer = await api.get(`/${kind}`, { params: QUERY[kind] as never, ignoreToast: true })
          return [kind, readItems<CatalogRecord>(answer)]
        } catch (e) {
          showApiError(e)
          return [kind, null]
        }
      }),
    )
    if (at !== loads) return false
    const next = { ...lists.value }
    let ok = true
    for (const [kind, items] of results) {
      if (items === null) ok = false
      else next[kind] = items
    }
    lists.value = next
    return ok
  }

  function list<K extends CatalogKind>(kind: K): RecordOf<K>[] {
    // the service's records of the kind, as the owning subsystem describes them
    const records: unknown[] = lists.value[kind]
    return records as RecordOf<K>[]
  }

  function name(kind: CatalogKind, id: unknown): string {
    const record = lists.value[kind].find((r) => String(r.id) === String(id))
    if (record) return textOf(record) ?? String(record.id)
    return id === null || id === undefined || id === '' ? '—' : String(id)
  }

  function options(kind: CatalogKind, test?: (r: CatalogRecord) => boolean): CatalogOption[] {
    return lists.value[kind]
      .filter((r) => r.enabled === true && (!test || test(r)))
      .map((r) => ({ value: r.id, label: textOf(r) ?? String(r.id) }))
  }

  /** Puts a list back to what the service holds after a screen changed it. */
  function replace<K extends CatalogKind>(kind: K, items: RecordOf<K>[]): void {
    const records: unknown[] = items
    lists.value = { ...lists.value, [kind]: records as CatalogRecord[] }
  }

  function reset(): void {
    loads++
    lists.value = emptyLists()
  }

  return { lists, load, list, name, options, replace, reset }
})
