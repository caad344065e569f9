// The notification center's list: tabs, paging with de-duplication, marking read, and the
// texts at the end of the list.
import { computed, reactive } from 'vue'
import type { Notice, NoticeList, NoticeStatus } from './types'

export const CENTER_PAGE_SIZE = 20
export const LOAD_MORE_THRESHOLD_PX = 80

export type CenterTab = 'all' | 'unread' | 'read'

export function tabStatus(tab: CenterTab): NoticeStatus | undefined {
  return tab === 'all' ? undefined : tab
}

export function tabLabel(tab: CenterTab, unread: number): string {
  if (tab === 'all') return '全部'
  if (tab === 'read') return '已读'
  return unread > 0 ? `未读 ${unread}` : '未读'
}

export function nearListEnd(el: { scrollTop: number; clientHeight: number; scrollHeight: number }): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight <= LOAD_MORE_THRESHOLD_PX
}

export interface CenterDeps {
  load(page: number, pageSize: number, status: NoticeStatus | undefined): Promise<NoticeList>
  markRead(id: string): Promise<unknown>
  markAllRead(): Promise<unknown>
  /** after anything changed the read state: the bell refreshes */
  changed(): void
  showError(e: unknown): void
  now(): Date
}

export function createCenter(deps: CenterDeps) {
  const state = reactive({
    tab: 'all' as CenterTab,
    items: [] as Notice[],
    total: 0,
    unread: 0,
    pages: 0,
    loading: false,
    expanded: new Set<string>(),
  })
  // A reload overtakes whatever load is under way (a tab change must not show the old tab's rows).
  let generation = 0
  let inFlight: Promise<boolean> = Promise.resolve(true)

  const hasMore = computed(() => state.pages > 0 && state.items.length < state.total)
  const showMarkAll = computed(() => state.unread > 0 || state.items.some((n) => !n.readAt))
  const footer = computed(() => {
    if (state.loading) return '正在加载'
    if (state.items.length === 0) return '暂无通知'
    return hasMore.value ? '' : '没有更多了'
  })

  function fetch(page: number, replace: boolean): Promise<boolean> {
    inFlight = fetchPage(page, replace)
    return inFlight
  }

  async function fetchPage(page: number, replace: boolean): Promise<boolean> {
    const mine = ++generation
    state.loading = true
    try {
      const answer = await deps.load(page, CENTER_PAGE_SIZE, tabStatus(state.tab))
      if (mine !== generation) return false
      if (replace) {
        state.items = answer.items
      } else {
        const known = new Set(state.items.map((n) => n.id))
        state.items = [...state.items, ...answer.items.filter((n) => !known.has(n.id))]
      }
      state.pages = page
      state.total = answer.total
      state.unread = answer.unread
      return true
    } catch (e) {
      if (mine === generation) deps.showError(e)
      return false
    } finally {
      if (mine === generation) state.loading = false
    }
  }

  function reload(): Promise<boolean> {
    return fetch(1, true)
  }

  /** The next page; skipped while a load runs, before the first page, and when all are listed. */
  async function loadMore(): Promise<void> {
    if (state.loading || state.pages === 0 || !hasMore.value) return
    await fetch(state.pages + 1, false)
  }

  function setTab(tab: CenterTab): Promise<boolean> {
    state.tab = tab
    state.expanded = new Set()
    return reload()
  }

  /** Opening: back to "全部", collapsed, first page. */
  function open(): Promise<boolean> {
    state.tab = 'all'
    state.expanded = new Set()
    state.items = []
    state.pages = 0
    state.total = 0
    return reload()
  }

  /**
   * Opening at one notice (a link names it): pages are loaded until it is listed, it is expanded
   * (and so read), and then `bringToTop` places it at the top of the list; while the list below it
   * is too short for that, the next pages are loaded (also those the scrolling itself asks for)
   * and it is placed again. False when the notice is not listed; nothing is marked once the
   * center was closed meanwhile.
   */
  async function openAt(id: string, view: { bringToTop(): Promise<boolean>; shown(): boolean }): Promise<boolean> {
    const listed = () => state.items.some((n) => n.id === id)
    // More rows: those a load already on its way (or just finished) brings, else the next page.
    let seen = 0
    const next = async () => {
      if (state.loading) return inFlight
      if (state.items.length > seen) return true
      return hasMore.value && fetch(state.pages + 1, false)
    }
    const place = () => {
      seen = state.items.length
      return view.bringToTop()
    }
    if (!(await open())) return false
    for (seen = state.items.length; !listed(); seen = state.items.length) if (!(await next())) return false
    if (!view.shown()) return false
    if (!state.expanded.has(id)) toggle(id)
    while (view.shown() && !(await place())) if (!(await next())) break
    // A load the placing started may still add rows; place once more after it.
    if (state.loading && (await inFlight) && view.shown()) await place()
    return true
  }

  function markLocallyRead(n: Notice): void {
    if (n.readAt) return
    n.readAt = deps.now().toISOString()
    state.unread = Math.max(0, state.unread - 1)
  }

  /** Expanding an unread notice marks it read; a failed mark stays silent. */
  function toggle(id: string): void {
    const next = new Set(state.expanded)
    if (next.has(id)) {
      next.delete(id)
      state.expanded = next
      return
    }
    next.add(id)
    state.expanded = next
    const n = state.items.find((i) => i.id === id)
    if (n && !n.readAt) {
      markLocallyRead(n)
      deps.markRead(id).then(
        () => deps.changed(),
        () => undefined,
      )
    }
  }

  async function markAllRead(): Promise<void> {
    try {
      await deps.markAllRead()
    } catch (e) {
      deps.showError(e)
      return
    }
    const at = deps.now().toISOString()
    for (const n of state.items) if (!n.readAt) n.readAt = at
    state.unread = 0
    deps.changed()
    if (state.tab === 'unread') await reload()
  }

  return { state, hasMore, showMarkAll, footer, reload, loadMore, setTab, open, openAt, toggle, markAllRead }
}

export type Center = ReturnType<typeof createCenter>

/** The notice the address asks for with `reportNotice`, when non-empty. */
export function reportNoticeOf(query: Record<string, unknown>): string | null {
  const v = query.reportNotice
  const first = Array.isArray(v) ? v[0] : v
  return typeof first === 'string' && first !== '' ? first : null
}

/** The query without `reportNotice`, other keys kept. */
export function withoutReportNotice<T extends Record<string, unknown>>(query: T): Omit<T, 'reportNotice'> {
  const { reportNotice: _drop, ...rest } = query
  void _drop
  return rest
}
