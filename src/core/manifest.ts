// What a subsystem brings to the application, declared in one manifest per subsystem folder.
// The composition root only concatenates manifests; core turns them into routes, the view
// registry and the shell's slots, and refuses two manifests claiming the same thing.
import type { Component } from 'vue'
import type { RouteLocationNormalized, RouteLocationRaw } from 'vue-router'
import type { Workspace } from './identity/types'
import { MENU_TABLE, SETTINGS_HUBS, VIEW_POLICIES, type MenuEntry, type SettingsHub } from './router/table'
import type { LazyComponent, ViewDefinition, ViewRegistry } from './router/views'
import type { ShellSlotName } from './shell/header-slots'

/** A route outside the shell and the menu: the sign-in pages, the phone page. */
export interface FixedRoute {
  path: string
  name?: string
  component: LazyComponent
  /** reachable without signing in */
  public?: boolean
}

/** A page inside the shell that no menu entry leads to ("/account-entry"). */
export interface ShellPage {
  path: string
  title: string
  component: LazyComponent
  workspaces: readonly Workspace[]
  tenantPermission?: string
  platformPermission?: string
  /** the home page of an identity that sees no menu item at all */
  lastResortHome?: boolean
}

/** A rule the route guard applies once access is settled: another address, or undefined to go on. */
export type RouteRule = (to: Pick<RouteLocationNormalized, 'path' | 'query' | 'hash'>) => RouteLocationRaw | undefined

/** Where a business search hit of a group leads, instead of the path the service sent. */
export type SearchResultHandler = (item: { id: string; path: string }, currentFullPath: string) => string

export interface Manifest {
  /** the subsystem's folder name, for messages */
  name: string
  /** view key -> screen; keys without an entry show a placeholder */
  views?: Readonly<Record<string, ViewDefinition>>
  /** settings-hub tab path -> screen; tabs without an entry show a placeholder */
  hubTabs?: Readonly<Record<string, LazyComponent>>
  routes?: readonly FixedRoute[]
  shellPages?: readonly ShellPage[]
  /** header features and dialogs the shell renders once */
  slots?: Partial<Readonly<Record<ShellSlotName, Component>>>
  routeRules?: readonly RouteRule[]
  /** business search group id -> where its hits lead */
  searchResults?: Readonly<Record<string, SearchResultHandler>>
}

export const defineManifest = (m: Manifest): Manifest => m

/** Everything the manifests declare, merged. */
export interface Wiring {
  registry: ViewRegistry
  hubTabs: Readonly<Record<string, LazyComponent>>
  routes: readonly FixedRoute[]
  shellPages: readonly ShellPage[]
  slots: Partial<Readonly<Record<ShellSlotName, Component>>>
  routeRules: readonly RouteRule[]
  searchResults: Readonly<Record<string, SearchResultHandler>>
}

interface Known {
  menu: readonly MenuEntry[]
  hubs: readonly SettingsHub[]
  policies: Readonly<Record<string, unknown>>
}

const KNOWN: Known = { menu: MENU_TABLE, hubs: SETTINGS_HUBS, policies: VIEW_POLICIES }

/** What is wrong with a set of manifests: unknown view keys or hub tabs, and anything claimed twice. */
export function manifestProblems(manifests: readonly Manifest[], known: Known = KNOWN): string[] {
  const problems: string[] = []
  const viewKeys = new Set(known.menu.flatMap((e) => (e.view ? [e.view] : [])))
  const hubPaths = new Set(known.hubs.flatMap((h) => h.tabs.map((t) => t.path)))
  const owners = new Map<string, string>()
  const claim = (what: string, name: string, owner: string) => {
    const id = `${what} "${name}"`
    const first = owners.get(id)
    if (first) problems.push(`${id} is claimed by ${first} and ${owner}`)
    else owners.set(id, owner)
  }
  for (const m of manifests) {
    for (const key of Object.keys(m.views ?? {})) {
      if (!viewKeys.has(key)) problems.push(`${m.name} names view "${key}", which no menu entry knows`)
      claim('view', key, m.name)
    }
    for (const path of Object.keys(m.hubTabs ?? {})) {
      if (!hubPaths.has(path)) problems.push(`${m.name} names hub tab "${path}", which no settings hub has`)
      claim('route', path, m.name)
    }
    for (const r of m.routes ?? []) {
      claim('route', r.path, m.name)
      if (r.name) claim('route name', r.name, m.name)
    }
    for (const p of m.shellPages ?? []) claim('route', p.path, m.name)
    for (const slot of Object.keys(m.slots ?? {})) claim('slot', slot, m.name)
    for (const group of Object.keys(m.searchResults ?? {})) claim('search group', group, m.name)
  }
  for (const e of known.menu) if (e.path) claim('route', e.path, 'the menu')
  return problems
}

/** Merges the manifests; the view registry holds every menu view, placeholders where nothing was built. */
export function combineManifests(
  manifests: readonly Manifest[],
  placeholder: (title: string) => LazyComponent,
  known: Known = KNOWN,
): Wiring {
  const problems = manifestProblems(manifests, known)
  if (problems.length) throw new Error(`manifests disagree:\n${problems.join('\n')}`)
  const views: Record<string, ViewDefinition> = Object.assign({}, ...manifests.map((m) => m.views ?? {}))
  const registry: Record<string, ViewDefinition> = {}
  for (const e of known.menu) {
    if (!e.view || registry[e.view]) continue
    registry[e.view] = views[e.view] ?? { title: e.label, component: placeholder(e.label) }
  }
  // the policy names of the hub tabs stay keys of the registry, as they name a policy
  for (const key of Object.keys(known.policies)) registry[key] ??= { title: key }
  return {
    registry,
    hubTabs: Object.assign({}, ...manifests.map((m) => m.hubTabs ?? {})),
    routes: manifests.flatMap((m) => m.routes ?? []),
    shellPages: manifests.flatMap((m) => m.shellPages ?? []),
    slots: Object.assign({}, ...manifests.map((m) => m.slots ?? {})),
    routeRules: manifests.flatMap((m) => m.routeRules ?? []),
    searchResults: Object.assign({}, ...manifests.map((m) => m.searchResults ?? {})),
  }
}
