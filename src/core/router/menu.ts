import { shallowReactive } from 'vue'
import type { RouteRecordRaw, Router } from 'vue-router'
import { can } from '../identity/permissions'
import { workspaceKind } from '../identity/permissions'
import type { Identity } from '../identity/types'
import type { ShellPage } from '../manifest'
import { MENU_TABLE, VIEW_POLICIES, type MenuEntry, type ViewPolicy } from './table'
import type { ViewRegistry } from './views'
import './meta'

export const SHELL_ROUTE = 'shop'

/** The permission an item's view needs in a workspace kind, or undefined when the view is not offered there. */
export function policyPermission(policy: ViewPolicy | undefined, kind: 'platform' | 'tenant'): string | undefined {
  return policy?.[kind]
}

function itemVisible(identity: Identity, entry: MenuEntry, registry: ViewRegistry): boolean {
  if (!entry.view || !(entry.view in registry)) return false
  const policy = VIEW_POLICIES[entry.view]
  if (!policy) return false
  if (workspaceKind(identity) === 'platform') {
    if (identity.isSuperAdmin === true) return true
    return !policy.superOnly && !!policy.platform && can(identity, policy.platform)
  }
  return !policy.superOnly && !!policy.tenant && can(identity, policy.tenant)
}

/** The menu entries an identity sees, in table order. */
export function visibleEntries(
  identity: Identity,
  registry: ViewRegistry,
  table: readonly MenuEntry[] = MENU_TABLE,
): MenuEntry[] {
  const scope = workspaceKind(identity)
  const entries = table.filter((e) => e.scope === scope)
  const visible = new Set<string>()
  for (const e of entries) if (e.type === 'item' && itemVisible(identity, e, registry)) visible.add(e.id)
  for (let i = entries.length - 1; i >= 0; i--) {
    const e = entries[i]!
    if (visible.has(e.id) && e.parent) visible.add(e.parent)
  }
  const kept = entries.filter((e) => e.type === 'separator' || visible.has(e.id))
  const out: MenuEntry[] = []
  kept.forEach((e, i) => {
    if (e.type !== 'separator') {
      out.push(e)
      return
    }
    if (e.parent) return
    const prev = out[out.length - 1]
    const nextReal = kept.slice(i + 1).some((n) => n.type !== 'separator' && !n.parent)
    if (prev && prev.type !== 'separator' && nextReal) out.push(e)
  })
  return out
}

export interface MenuState {
  entries: MenuEntry[]
  /** the shell's pages outside the menu, which the access rules also ask about */
  pages: readonly ShellPage[]
  ready: boolean
  version: number
  resets: number
}

export interface Menu {
  readonly state: Readonly<MenuState>
  load(identity: Identity): void
  reset(): void
  itemPaths(): string[]
}

/** Registers the routes of the visible menu items for an identity, and takes them away again on reset. */
export function createMenu(router: Router, registry: ViewRegistry, pages: readonly ShellPage[] = []): Menu {
  const state = shallowReactive<MenuState>({ entries: [], pages, ready: false, version: 0, resets: 0 })
  let removers: (() => void)[] = []

  function unregister(): void {
    for (const remove of removers) remove()
    removers = []
  }

  function load(identity: Identity): void {
    const kind = workspaceKind(identity)
    const entries = visibleEntries(identity, registry)
    unregister()
    for (const e of entries) {
      if (e.type !== 'item' || !e.path || !e.view) continue
      const view = registry[e.view]
      if (!view?.component) continue
      const policy = VIEW_POLICIES[e.view]
      const record: RouteRecordRaw = {
        name: `menu:${e.id}`,
        path: policy?.fullscreen ? e.path : e.path.slice(1),
        component: view.component,
        meta: {
          workspaces: [kind],
          ...(policy?.tenant ? { tenantPermission: policy.tenant } : {}),
          ...(policy?.platform ? { platformPermission: policy.platform } : {}),
          ...(policy?.superOnly ? { superOnly: true } : {}),
          title: e.label,
          menuId: e.id,
          viewKey: e.view,
        },
      }
      removers.push(policy?.fullscreen ? router.addRoute(record) : router.addRoute(SHELL_ROUTE, record))
    }
    state.entries = entries
    state.ready = true
    state.version++
  }

  function reset(): void {
    unregister()
    state.entries = []
    state.ready = false
    state.version++
    state.resets++
  }

  return {
    state,
    load,
    reset,
    itemPaths: () => state.entries.filter((e) => e.type === 'item' && e.path).map((e) => e.path!),
  }
}
