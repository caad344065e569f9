// Loading for a table with its own loader: numbered requests (only the latest answer counts), the
// server-paged total check and the move to the last page, one load for changes that come together,
// and the reload when a kept page becomes active again.
import { computed, onBeforeUnmount, ref, shallowRef, watch, type ComputedRef, type WritableComputedRef } from 'vue'
import { invalidResponse, showApiError } from '@/core/api'
import { usePageHooks } from '../page'
import { lastPageIndex } from './rows'
import type { LoadResult, PageState } from './types'
import { TOTAL_MESSAGE } from './types'

export interface TableLoadingOptions<R> {
  api: () => ((params: Record<string, unknown>) => Promise<LoadResult<R>>) | undefined
  requestKey: () => unknown
  pagingMode: ComputedRef<'client' | 'server' | 'none'>
  params: WritableComputedRef<Record<string, unknown>>
  page: WritableComputedRef<PageState>
  loading: WritableComputedRef<boolean>
  error: WritableComputedRef<unknown>
  setPage(next: Partial<PageState>): void
  /** A page or page-size change (the selection of a page-scoped table goes). */
  onPageChange(): void
  onLoaded(answer: LoadResult<R>): void
}

export function useTableLoading<R>(o: TableLoadingOptions<R>) {
  const rows = shallowRef<R[]>([])
  const total = ref(0)
  const serverPaging = computed(() => o.pagingMode.value === 'server')
  let requestSeq = 0
  let disposed = false
  const hooks = usePageHooks()

  async function load(): Promise<void> {
    const api = o.api()
    if (!api || disposed || !hooks.active.value) return
    const my = ++requestSeq
    const query: Record<string, unknown> = { ...o.params.value }
    const server = serverPaging.value
    const page = o.page.value
    if (server) {
      query.page = page.pageIndex + 1
      query.pageSize = page.pageSize
    }
    o.loading.value = true
    o.error.value = null
    const current = () => my === requestSeq && !disposed
    try {
      const answer = await api(query)
      if (!current()) return
      const count = answer?.total
      if (server && (typeof count !== 'number' || !Number.isFinite(count) || count < 0)) throw invalidResponse(TOTAL_MESSAGE)
      if (server) {
        const last = lastPageIndex(count as number, page.pageSize)
        if (page.pageIndex > last) {
          // The answer belongs to a page that no longer exists; the move starts the next load.
          o.setPage({ pageIndex: last })
          return
        }
      }
      const items = Array.isArray(answer?.items) ? answer.items : []
      rows.value = items
      total.value = typeof count === 'number' && Number.isFinite(count) ? count : items.length
      o.loading.value = false
      o.onLoaded(answer)
    } catch (e) {
      if (!current()) return
      rows.value = []
      total.value = 0
      o.error.value = e
      o.loading.value = false
      showApiError(e)
    }
  }

  // Changes that arrive together (params and the page they reset) make one load.
  let scheduled = false
  function scheduleLoad(): void {
    if (scheduled) return
    scheduled = true
    queueMicrotask(() => {
      scheduled = false
      void load()
    })
  }

  const paramsKey = computed(() => JSON.stringify(o.params.value ?? {}))
  watch(paramsKey, () => {
    o.setPage({ pageIndex: 0 })
    if (serverPaging.value) scheduleLoad()
  })
  watch(
    () => [o.api(), o.requestKey(), o.pagingMode.value] as const,
    () => scheduleLoad(),
  )
  watch(
    () => [o.page.value.pageIndex, o.page.value.pageSize] as const,
    (next, prev) => {
      if (next[1] !== prev[1] && next[0] !== 0) {
        o.setPage({ pageIndex: 0 })
        return
      }
      o.onPageChange()
      if (serverPaging.value) scheduleLoad()
    },
  )

  watch(hooks.active, (active) => {
    if (!active) {
      // Answers for a hidden page are dropped; the load starts again when it comes back.
      requestSeq++
      if (o.api()) o.loading.value = false
      return
    }
    if (!o.api()) return
    // The rows stay while the reload runs: a page emptied here would be too short for the scroll
    // position the shell gives back to it, and the browser would clamp it to the top.
    scheduleLoad()
  })

  // The first load starts while the screen is still being built, not once all of it is mounted:
  // on a cold start that mount is most of the wait before the rows.
  if (o.api() && hooks.active.value) void load()
  onBeforeUnmount(() => {
    disposed = true
    requestSeq++
  })

  function reload(): void {
    if (o.api()) void load()
  }

  return { rows, total, reload }
}
