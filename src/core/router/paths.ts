import type { RouteLocationRaw, Router } from 'vue-router'
import { can, workspaceKind } from '../identity/permissions'
import type { Identity } from '../identity/types'
import type { ShellPage } from '../manifest'
import type { MenuState } from './menu'
import { LEGACY_PATHS, SETTINGS_HUBS, VIEW_POLICIES } from './table'
import './meta'

type MenuView = Pick<MenuState, 'ready' | 'entries'> & { pages?: readonly ShellPage[] }

/** Lower case, without trailing "/" (the root stays "/"). */
export function normalizePath(path: string): string {
  const lower = path.toLowerCase().replace(/\/+$/, '')
  return lower === '' ? '/' : lower
}

export function canonicalPath(path: string): string {
  const n = normalizePath(path)
  return LEGACY_PATHS[n] ?? n
}

export function pathPart(target: string): string {
  return target.split(/[?#]/, 1)[0] ?? ''
}

function visibleItemPaths(menu: MenuView): string[] {
  return menu.entries.filter((e) => e.type === 'item' && e.path).map((e) => e.path!)
}

export function isVisibleItemPath(menu: MenuView, path: string): boolean {
  return menu.ready && visibleItemPaths(menu).includes(path)
}

/** A shell page outside the menu is open to its workspaces and to holders of its permission there. */
function mayEnterPage(identity: Identity, page: ShellPage): boolean {
  const kind = workspaceKind(identity)
  if (!page.workspaces.includes(kind)) return false
  const key = kind === 'platform' ? page.platformPermission : page.tenantPermission
  return !key || can(identity, key)
}

export function isHubTabPath(identity: Identity, path: string): boolean {
  const kind = workspaceKind(identity)
  return SETTINGS_HUBS.some((hub) => hub.tabs.some((t) => t.path === path && t.workspaces.includes(kind)))
}

export function allowedPath(identity: Identity, menu: MenuView, path: string): boolean {
  const page = menu.pages?.find((p) => p.path === path)
  if (page) return mayEnterPage(identity, page)
  if (isHubTabPath(identity, path)) return true
  return isVisibleItemPath(menu, path)
}

export function homePage(identity: Identity, menu: MenuView): string {
  if (!menu.ready) return '/no-access'
  const kind = workspaceKind(identity)
  const items = visibleItemPaths(menu)
  const preferred = kind === 'platform' ? '/tenants' : '/workbench'
  if (items.includes(preferred)) return preferred
  if (items[0]) return items[0]
  const fallback = menu.pages?.find((p) => p.lastResortHome && mayEnterPage(identity, p))
  if (fallback) return fallback.path
  for (const hub of SETTINGS_HUBS) {
    if (hub.id === 'personal') continue
    for (const tab of hub.tabs) {
      if (!tab.workspaces.includes(kind) || !tab.policy) continue
      const key = VIEW_POLICIES[tab.policy]?.[kind]
      if (key && can(identity, key)) return tab.path
    }
  }
  return '/no-access'
}

/** The `redirect` wish when it is a local path the identity may open; otherwise the home page. */
export function safeRedirect(identity: Identity, menu: MenuView, redirect: unknown): string {
  if (
    typeof redirect === 'string' &&
    redirect.startsWith('/') &&
    !redirect.startsWith('//') &&
    !redirect.includes('\\') &&
    allowedPath(identity, menu, pathPart(redirect))
  ) {
    return redirect
  }
  return homePage(identity, menu)
}

/** The permission a route names for a workspace kind. */
export function routePermission(meta: Record<string, unknown>, kind: 'platform' | 'tenant'): string | undefined {
  const key = kind === 'platform' ? meta.platformPermission : meta.tenantPermission
  return typeof key === 'string' && key ? key : undefined
}

export function canVisit(router: Router, identity: Identity, menu: MenuView, target: string | RouteLocationRaw): boolean {
  const resolved = router.resolve(target)
  if (!allowedPath(identity, menu, resolved.path)) return false
  if (resolved.matched.length === 0 || resolved.name === 'unmatched') return false
  const kind = workspaceKind(identity)
  const meta = resolved.meta
  if (meta.workspaces && !meta.workspaces.includes(kind)) return false
  if (meta.superOnly && !(identity.isSuperAdmin === true && kind === 'platform')) return false
  const key = routePermission(meta as Record<string, unknown>, kind)
  return !key || can(identity, key)
}
