// The frame both order panels stand on: a list page of the inventory's address (its tab), the
// status boxes remembered per user, hidden columns, the address's `keyword` and `status` adopted,
// a reload 300 ms after the last change (back to page 1) and whenever an account changed.
import { computed, onBeforeUnmount, onMounted, ref, shallowRef, watch } from 'vue'
import { useIdentityStore } from '@/core/identity'
import { useListPage, type ListAdoption, type ListFilters } from '@/core/list'
import type { FilterSchemaItem } from '@/core/components'
import { accountChanged } from '../channels'

export const PAGE_SIZE = 20

function storage(): Storage | null {
  try {
    return window.localStorage
  } catch {
    return null
  }
}

/** The remembered status boxes: known ones in their order; unreadable or absent → the defaults. */
export function readStatuses(text: string | null, all: readonly string[], defaults: readonly string[]): string[] {
  try {
    const v: unknown = JSON.parse(text ?? 'null')
    if (Array.isArray(v)) return all.filter((s) => v.includes(s))
  } catch {
    // a damaged entry counts as none
  }
  return [...defaults]
}

/**
 * The address of a panel's tab: `keyword` is taken, a known `status` joins the chosen boxes.
 * Null when the address is another tab's or carries neither.
 */
export function adoptOrderAddress(
  query: Record<string, unknown>,
  tab: string,
  all: readonly string[],
  chosen: readonly string[],
): ListAdoption | null {
  if (query.tab !== tab) return null
  const keyword = typeof query.keyword === 'string' ? query.keyword.trim() : ''
  const status = typeof query.status === 'string' && all.includes(query.status) ? query.status : ''
  if (!keyword && !status) return null
  const statuses = all.filter((s) => s === status || chosen.includes(s))
  return { tab, filters: { ...(keyword ? { keyword } : {}), statuses: statuses.join(',') }, query: { tab } }
}

export interface OrderPanelOptions<A> {
  tab: 'sales' | 'after-sale'
  statuses: readonly string[]
  defaultStatuses: readonly string[]
  /** storage prefixes: the boxes under `statusKey` + user, the columns under `columnsKey` + "-hidden-columns:" + user */
  statusKey: string
  columnsKey: string
  schema: (filters: ListFilters) => FilterSchemaItem[]
  /** the filters as the request sends them (defaults: as they are) */
  request?: (filters: ListFilters) => Record<string, string>
  load: (params: Record<string, string | number>) => Promise<A>
}

export function useOrderPanel<R, A extends { items: R[]; total: number }>(o: OrderPanelOptions<A>) {
  const identity = useIdentityStore()
  const who = () => String(identity.identity?.actorId ?? identity.identity?.username ?? '')
  const stored = () => readStatuses(storage()?.getItem(o.statusKey + who()) ?? null, o.statuses, o.defaultStatuses)

  const list = useListPage<typeof o.tab, R, A>({
    path: '/accounts',
    tabs: [o.tab],
    defaultTab: o.tab,
    storageKeys: { hidden: () => `${o.columnsKey}-hidden-columns:${who()}` },
    adopt: (q) => adoptOrderAddress(q, o.tab, o.statuses, stored()),
    load: o.load,
    filterBar: { schema: o.schema },
  })
  if (list.filters.value.statuses === undefined) list.setFilters({ ...list.filters.value, statuses: stored().join(',') })

  const statuses = computed<string[]>({
    get: () => (list.filters.value.statuses ?? '').split(',').filter((s) => o.statuses.includes(s)),
    set: (v) => list.setFilters({ ...list.filters.value, statuses: o.statuses.filter((s) => v.includes(s)).join(',') }),
  })
  watch(statuses, (v) => storage()?.setItem(o.statusKey + who(), JSON.stringify(v)), { immediate: true })
  const hidden = computed<string[]>({ get: () => [...list.hidden.value], set: (v) => list.setHidden(v) })
  const shown = (column: string) => !list.hidden.value.has(column)
  /** One filter outside the bar (a switch): empty removes it. */
  const setFilter = (key: string, value: string) => list.setFilters({ ...list.filters.value, [key]: value })

  const page = ref(1)
  const answer = shallowRef<A | null>(null)
  const loading = ref(false)
  let seq = 0
  async function reload(toFirst = false): Promise<void> {
    if (toFirst) page.value = 1
    const f = { ...list.filters.value }
    delete f.statuses
    const params = {
      ...(o.request ? o.request(f) : f),
      statuses: statuses.value.join(','),
      page: page.value,
      pageSize: PAGE_SIZE,
    }
    const mine = ++seq
    loading.value = true
    try {
      const a = await o.load(params)
      if (mine === seq) answer.value = a
    } catch {
      // announced; the rows stay
    } finally {
      if (mine === seq) loading.value = false
    }
  }

  let timer: ReturnType<typeof setTimeout> | undefined
  watch(
    () => JSON.stringify(list.filters.value),
    () => {
      clearTimeout(timer)
      timer = setTimeout(() => void reload(true), 300)
    },
  )
  let stop: (() => void) | undefined
  onMounted(() => {
    stop = accountChanged.subscribe(() => void reload())
    void reload(true)
  })
  onBeforeUnmount(() => {
    clearTimeout(timer)
    stop?.()
  })

  const can = (key: string) => identity.can(key)
  return { ...list, can, statuses, hidden, shown, setFilter, page, answer, loading, reload }
}

export type OrderPanel = ReturnType<typeof useOrderPanel>
