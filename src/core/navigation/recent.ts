// Recording recently visited pages on the service. Calls run one after another; a generation
// counter, raised when the identity changes or the shell goes away, drops answers of the past.
import { reactive } from 'vue'
import { defineChannel } from '@/core/events'
import type { Identity } from '@/core/identity/types'
import { DEFAULT_RECENT_LIMIT, type RecentNavigation } from './api'

/** Who the list belongs to; null while nobody is signed in. */
export function identityKey(identity: Identity): string | null {
  if (!identity.username) return null
  return [identity.userId || identity.username, identity.actorId ?? '', identity.workspace ?? '', identity.tenantId ?? ''].join('\u0000')
}

export interface RecentDeps {
  get(): Promise<RecentNavigation>
  post(path: string): Promise<RecentNavigation>
  identityKey(): string | null
  showError(e: unknown): void
}

export interface VisitInfo {
  /** the path already normalised */
  path: string
  hubPage: boolean
  mayVisit: boolean
}

export function createRecentNavigation(deps: RecentDeps) {
  const state = reactive({
    paths: [] as string[],
    limit: DEFAULT_RECENT_LIMIT,
    loaded: false,
    failed: false,
    /** calls under way */
    busy: 0,
  })
  let generation = 0
  let key: string | null | undefined
  let queue: Promise<void> = Promise.resolve()

  function follow(): void {
    const next = deps.identityKey()
    if (next === key) return
    key = next
    generation++
    state.paths = []
    state.limit = DEFAULT_RECENT_LIMIT
    state.loaded = false
    state.failed = false
  }

  function enqueue(call: () => Promise<RecentNavigation>): Promise<void> {
    if (!key) return queue
    const mine = generation
    state.busy++
    queue = queue.then(async () => {
      try {
        if (mine !== generation) return
        const answer = await call()
        if (mine !== generation) return
        state.paths = answer.paths
        state.limit = answer.limit
        state.failed = false
        state.loaded = true
      } catch (e) {
        if (mine !== generation) return
        state.failed = true
        deps.showError(e)
      } finally {
        state.busy--
      }
    })
    return queue
  }

  /** A route change (and the first show): record the page, or just read the list. */
  function visit(info: VisitInfo): Promise<void> {
    follow()
    if (info.hubPage) return queue
    return enqueue(info.mayVisit ? () => deps.post(info.path) : () => deps.get())
  }

  function refresh(): Promise<void> {
    follow()
    return enqueue(() => deps.get())
  }

  /** The shell went away: nothing still under way may land. */
  function stop(): void {
    generation++
    key = undefined
  }

  return { state, visit, refresh, stop }
}

export type RecentNavigationModel = ReturnType<typeof createRecentNavigation>

/** The recent links offered: menu pages the identity may visit, in the service's order. */
export function recentLinks(paths: readonly string[], isMenuPage: (p: string) => boolean, canVisit: (p: string) => boolean): string[] {
  return paths.filter((p) => isMenuPage(p) && canVisit(p))
}

/** Raised by screens that change what the list holds (the limit); the recorder reads the list again. */
export const recentRefresh = defineChannel('recent-navigation-refresh')

export function signalRecentRefresh(): void {
  recentRefresh.emit()
}
