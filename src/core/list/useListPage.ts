// A list page: the filters of each tab (kept per user), the address that may carry filters, the
// filter bar, the hidden columns, and the request and two-way state the data table is bound to.
// Screens state their tabs, keys and rules; the wiring between the pieces lives here once.
import { computed, reactive, ref, shallowRef, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue'
import { useRoute, useRouter, type LocationQuery } from 'vue-router'
import type { Channel } from '@/core/events'
import { useFilterSchema, itemKeys, type FilterSchemaItem, type FilterState } from '@/core/components/filter'
import type { LoadResult, SelectionState, SortingState } from '@/core/components/table'
import { usePageContext } from '@/core/shell/tabs'
import {
  cleanFilters,
  flattenValues,
  readStoredFilters,
  readStoredList,
  sameFilters,
  sortingFromFilters,
  sortingIntoFilters,
  toRequest,
  type ListFilters,
} from './state'

/** What a page picks out of its address: the tab, the filters for it, and the address to write back. */
export interface ListAdoption {
  tab: string
  filters: ListFilters | null
  query: Record<string, string>
}

export interface ListPageOptions<T extends string, R, A extends ListAnswer<R> = ListAnswer<R>> {
  /** The page's own address; switching tabs and adopting filters rewrite it. */
  path: string
  /** Every tab the page knows, in order; a page without tabs has one. */
  tabs: readonly T[]
  /** The tabs the user may see now. Defaults to all. */
  visibleTabs?: MaybeRefOrGetter<readonly T[]>
  /** The tab shown when the asked one is not visible (if it is visible itself). */
  defaultTab?: T
  /** Storage keys of the per-user state of a tab; read again whenever a key changes (another user). */
  storageKeys?: {
    filters?: (tab: T) => string | null
    hidden?: (tab: T) => string | null
  }
  /** Recognised filters of an address; null when it has none to adopt. Without it only `tab` is read. */
  adopt?: (query: Record<string, unknown>) => ListAdoption | null
  /** The filters of a tab as the request sends them (defaults, dropped keys). */
  normalise?: (tab: T, filters: ListFilters) => ListFilters
  /** The loader the table calls with the request parameters plus page and page size. */
  load: (params: Record<string, string | number>) => Promise<A>
  /**
   * The filter bar. Its schema may follow the current filters (a server list of the chosen game);
   * its values become filters through `toFilters` (default: the flattened values as they are).
   */
  filterBar?: {
    schema: (filters: ListFilters) => FilterSchemaItem[]
    toFilters?: (values: ListFilters, previous: ListFilters) => ListFilters
  }
  /** The filter keys that hold the sort column and direction. */
  sortKeys?: readonly [by: string, order: string]
  /** Row identity, for the selected rows. */
  rowKey?: (row: R) => string | number
}

/** What a list's loader answers: the page's rows and, when paged on the service, the total. */
export interface ListAnswer<R> {
  items: R[]
  total?: number
}

export interface TableHandle {
  reload(): void
  resetSelection(): void
}

function storage(): Storage | null {
  try {
    return window.localStorage
  } catch {
    return null
  }
}

function pickTab<T extends string>(asked: string, visible: readonly T[], fallback: T | undefined): T {
  if (visible.includes(asked as T)) return asked as T
  if (fallback !== undefined && visible.includes(fallback)) return fallback
  return visible[0] ?? fallback ?? (asked as T)
}

export function useListPage<T extends string, R, A extends ListAnswer<R> = ListAnswer<R>>(options: ListPageOptions<T, R, A>) {
  const pageCtx = usePageContext()
  const liveRoute = useRoute()
  const router = useRouter()
  // a kept screen reads its own address, not the one of the screen shown now
  const route = computed(() => (pageCtx ? pageCtx.route.value : liveRoute))
  const visible = computed(() => toValue(options.visibleTabs) ?? options.tabs)
  const [sortBy, sortOrder] = options.sortKeys ?? ['sortBy', 'sortOrder']

  // ---- stored state per tab ----
  const filtersByTab = reactive({}) as Record<T, ListFilters>
  const hiddenByTab = reactive({}) as Record<T, string[]>
  const keyOf = (kind: 'filters' | 'hidden', t: T) => options.storageKeys?.[kind]?.(t) ?? null
  function readStored(): void {
    const s = storage()
    for (const t of options.tabs) {
      const fk = keyOf('filters', t)
      const hk = keyOf('hidden', t)
      filtersByTab[t] = readStoredFilters(fk ? (s?.getItem(fk) ?? null) : null)
      hiddenByTab[t] = readStoredList(hk ? (s?.getItem(hk) ?? null) : null)
    }
  }
  readStored()
  watch(() => options.tabs.map((t) => `${keyOf('filters', t)}|${keyOf('hidden', t)}`).join('\n'), readStored)

  const tab = ref(pickTab(String(route.value.query.tab ?? options.defaultTab ?? ''), visible.value, options.defaultTab)) as Ref<T>
  const filters = computed<ListFilters>(() => filtersByTab[tab.value] ?? {})

  /** Replaces a tab's filters (empty values dropped) and stores them; unchanged filters change nothing. */
  function setFilters(next: ListFilters, t: T = tab.value): void {
    const clean = cleanFilters(next)
    if (JSON.stringify(clean) === JSON.stringify(filtersByTab[t] ?? {})) return
    filtersByTab[t] = clean
    const key = keyOf('filters', t)
    if (!key) return
    if (Object.keys(clean).length) storage()?.setItem(key, JSON.stringify(clean))
    else storage()?.removeItem(key)
  }
  /** Empties the filters except the given keys (the state boxes, the sort). */
  function clearFilters(keep: readonly string[] = []): void {
    const kept: ListFilters = {}
    for (const k of keep) if (filters.value[k]) kept[k] = filters.value[k]!
    setFilters(kept)
  }

  // ---- columns ----
  const hidden = computed(() => new Set(hiddenByTab[tab.value] ?? []))
  function setHidden(keys: string[]): void {
    hiddenByTab[tab.value] = keys
    const key = keyOf('hidden', tab.value)
    if (key) storage()?.setItem(key, JSON.stringify(keys))
  }
  function toggleColumn(key: string, shown: boolean): void {
    const next = new Set(hiddenByTab[tab.value] ?? [])
    if (shown) next.delete(key)
    else next.add(key)
    setHidden([...next])
  }

  // ---- the request and the sort ----
  const params = computed<ListFilters>(() => cleanFilters(options.normalise ? options.normalise(tab.value, filters.value) : filters.value))
  const sorting = computed<SortingState>({
    get: () => sortingFromFilters(filters.value, sortBy, sortOrder),
    set: (v) => setFilters(sortingIntoFilters(filters.value, v, sortBy, sortOrder)),
  })

  // ---- the address ----
  function rewrite(query: LocationQuery | Record<string, string>): void {
    void router.replace({ path: options.path, query }).catch(() => {})
  }
  function adoptAddress(query: Record<string, unknown>): void {
    const a = options.adopt?.(query) ?? null
    if (a) {
      const t = pickTab(a.tab, visible.value, options.defaultTab)
      setFilters(a.filters ?? {}, t)
      tab.value = t
      rewrite(a.query)
      return
    }
    if (typeof query.tab === 'string') tab.value = pickTab(query.tab, visible.value, options.defaultTab)
  }
  watch(() => route.value.query, (q) => adoptAddress(q as Record<string, unknown>), { immediate: true })
  watch(visible, (list) => (tab.value = pickTab(tab.value, list, options.defaultTab)))

  function switchTab(next: string | number): void {
    const t = pickTab(String(next), visible.value, options.defaultTab)
    if (t === tab.value) return
    tab.value = t
    rewrite({ ...route.value.query, tab: t } as LocationQuery)
  }

  // ---- the filter bar ----
  const bar = options.filterBar
  const schema = computed<FilterSchemaItem[]>(() => (bar ? bar.schema(filters.value) : []))
  const schemaKeys = computed(() => new Set(schema.value.flatMap(itemKeys)))
  const schemaPart = (f: ListFilters) => Object.fromEntries(Object.entries(f).filter(([k]) => schemaKeys.value.has(k)))
  const holder = bar
    ? useFilterSchema({
        schema,
        stored: schemaPart(filters.value),
        onSearch: (values: FilterState) => {
          const kept = Object.fromEntries(Object.entries(filters.value).filter(([k]) => !schemaKeys.value.has(k)))
          const next = { ...kept, ...flattenValues(values) }
          setFilters(bar.toFilters ? bar.toFilters(next, filters.value) : next)
        },
      })
    : null
  if (holder) {
    // the bar follows the filters whenever they change from elsewhere (address, chips, views, tabs)
    watch(
      [filters, schemaKeys],
      () => {
        const want = schemaPart(filters.value)
        if (!sameFilters(flattenValues(holder.values.value), want)) holder.apply(want)
      },
      { deep: true },
    )
  }

  // ---- the table ----
  const table = ref<TableHandle | null>(null)
  const loading = ref(false)
  const error = ref<unknown>(null)
  const answer = shallowRef<A | null>(null)
  const selection = ref<SelectionState>({})
  // the table's loader type allows extra fields; a screen's answer type names its own
  const api = (p: Record<string, unknown>) => options.load(toRequest(p)) as Promise<A & LoadResult<R>>
  /** Every load clears the selection. */
  function onLoaded(a: unknown): void {
    answer.value = a as A
    selection.value = {}
  }
  watch(error, (e) => {
    if (e) answer.value = null
  })
  const rows = computed<R[]>(() => (answer.value?.items as R[] | undefined) ?? [])
  const selectedRows = computed(() => {
    const key = options.rowKey
    if (!key) return []
    return rows.value.filter((r) => selection.value[String(key(r))])
  })

  function reload(): void {
    table.value?.reload()
  }
  /** After a change made through a dialog: the selection goes and the rows come again. */
  function afterChange(): void {
    selection.value = {}
    reload()
  }
  /** Reloads whenever the channel speaks; the subscription ends with the screen. */
  function reloadOn<P>(channel: Channel<P>, clearSelection = false): () => void {
    return channel.subscribe(() => (clearSelection ? afterChange() : reload()))
  }

  return {
    route,
    tab,
    visibleTabs: visible,
    switchTab,
    filters,
    setFilters,
    clearFilters,
    readStored,
    hidden,
    setHidden,
    toggleColumn,
    params,
    sorting,
    schema,
    holder,
    table,
    api,
    loading,
    error,
    answer,
    rows,
    selection,
    selectedRows,
    onLoaded,
    reload,
    afterChange,
    reloadOn,
  }
}

export type ListPage<T extends string, R, A extends ListAnswer<R> = ListAnswer<R>> = ReturnType<typeof useListPage<T, R, A>>
