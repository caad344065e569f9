// Page tabs: every visited menu screen stays alive in its tab until its path leaves the menu
// or the menu is reset. A kept screen is identified by its tab's path and version, never by a
// component name, so two routes can never share one cache entry and raising the version
// recreates the screen.
import { computed, inject, ref, type ComputedRef, type InjectionKey, type Ref } from 'vue'
import { defineStore } from 'pinia'

export const HOME_PATH = '/workbench'

export interface PageTab {
  /** The menu path the tab stands for, normalised. */
  path: string
  /** The last full path (with query and hash) visited in this tab. */
  url: string
  /** Changing it discards and recreates the tab's screen. */
  version: number
}

export interface NavTarget {
  path: string
  fullPath: string
}

export const usePageTabsStore = defineStore('page-tabs', () => {
  const tabs = ref<PageTab[]>([])
  /** The current route's normalised path. */
  const active = ref('')
  /** Raised while a dialog of the page submits; the shell then refuses to navigate away. */
  const pending = ref(0)
  const homeRefresh = ref(0)
  const menuPaths = ref<ReadonlySet<string>>(new Set())
  const scroll = new Map<string, number>()

  const homeKey = computed(() => (menuPaths.value.has(HOME_PATH) ? `${HOME_PATH}@home${homeRefresh.value}` : null))

  /** Cache keys of every screen that is kept alive, home first. */
  const keys = computed(() => {
    const out = tabs.value.map((t) => `${t.path}@${t.version}`)
    return homeKey.value ? [homeKey.value, ...out] : out
  })

  /** The cache key a path is kept under, or null when its screen is shown directly. */
  function keyOf(path: string): string | null {
    if (path === HOME_PATH) return homeKey.value
    const tab = tabs.value.find((t) => t.path === path)
    return tab ? `${tab.path}@${tab.version}` : null
  }

  const activeKey = computed(() => keyOf(active.value))

  /** Called on every change of the route's full path, with the normalised path. */
  function visit(path: string, fullPath: string): void {
    active.value = path
    if (path === HOME_PATH || !menuPaths.value.has(path)) return
    const tab = tabs.value.find((t) => t.path === path)
    if (tab) tab.url = fullPath
    else tabs.value.push({ path, url: fullPath, version: 0 })
  }

  /**
   * A new menu was registered: tabs whose path left the menu are dropped and every kept screen,
   * the home screen included, is recreated, since what it showed may depend on the old rights.
   */
  function applyMenu(paths: Iterable<string>): void {
    const next = new Set(paths)
    menuPaths.value = next
    tabs.value = tabs.value.filter((t) => next.has(t.path)).map((t) => ({ ...t, version: t.version + 1 }))
    homeRefresh.value++
    pruneScroll()
  }

  /** The menu was reset (new identity or workspace): nothing of the previous one survives. */
  function resetMenu(): void {
    menuPaths.value = new Set()
    tabs.value = []
    homeRefresh.value++
    scroll.clear()
  }

  /** Forces the home screen to be created anew. */
  function refreshHome(): void {
    homeRefresh.value++
    pruneScroll()
  }

  function raisePending(): void {
    pending.value++
  }

  function lowerPending(): void {
    if (pending.value > 0) pending.value--
  }

  /** While a submission is pending, leaving for another address is refused, except to sign-in. */
  function refuses(to: NavTarget, from: NavTarget): boolean {
    return pending.value > 0 && to.fullPath !== from.fullPath && to.path !== '/login'
  }

  function rememberScroll(key: string, y: number): void {
    scroll.set(key, y)
  }

  function scrollOf(key: string): number {
    return scroll.get(key) ?? 0
  }

  function pruneScroll(): void {
    const live = new Set(keys.value)
    for (const k of scroll.keys()) if (!live.has(k)) scroll.delete(k)
  }

  /** Back to the empty state, as when the shell goes away. */
  function clear(): void {
    resetMenu()
    active.value = ''
    pending.value = 0
  }

  return {
    tabs,
    active,
    pending,
    homeRefresh,
    menuPaths,
    keys,
    activeKey,
    keyOf,
    visit,
    applyMenu,
    resetMenu,
    refreshHome,
    raisePending,
    lowerPending,
    refuses,
    rememberScroll,
    scrollOf,
    clear,
  }
})

export type PageTabsStore = ReturnType<typeof usePageTabsStore>

/** Provided by the shell layout; its absence means the caller is outside the shell. */
export const LAYOUT_CONTEXT: InjectionKey<true> = Symbol('layout-context')

export interface PageTabsApi {
  tabs: ComputedRef<readonly PageTab[]>
  active: ComputedRef<string>
  pending: ComputedRef<number>
  raisePending(): void
  lowerPending(): void
}

/** Page tabs for a screen inside the shell. */
export function usePageTabs(): PageTabsApi {
  if (!inject(LAYOUT_CONTEXT, false)) throw new Error('页面标签需要布局上下文')
  const store = usePageTabsStore()
  return {
    tabs: computed(() => store.tabs),
    active: computed(() => store.active),
    pending: computed(() => store.pending),
    raisePending: store.raisePending,
    lowerPending: store.lowerPending,
  }
}

export interface PageRouteSnapshot {
  path: string
  fullPath: string
  query: Record<string, unknown>
  params: Record<string, unknown>
  hash: string
  name: string | symbol | null | undefined
  meta: Record<string, unknown>
}

export interface PageContext {
  /** The screen's own route, updated only while its tab is active. */
  route: Readonly<Ref<PageRouteSnapshot>>
  /** True while the screen's tab is the active one. */
  active: ComputedRef<boolean>
}

export const PAGE_CONTEXT: InjectionKey<PageContext> = Symbol('page-context')

/** The page context of the screen being set up; a screen shown directly is always active. */
export function usePageContext(): PageContext | null {
  return inject(PAGE_CONTEXT, null)
}
