// The permission matrix's rules: catalog sections laid out as groups, the state of a check box over a
// set of items, what ticking or clearing a set does, and the two role editors' linkage rules.
import type { CatalogItem, CatalogPage, CatalogSection } from '../types'

export interface MatrixGroup {
  key: string
  title: string
  pages: CatalogPage[]
}

export type BoxState = 'checked' | 'mixed' | 'clear'

/** Pages gathered by `groupId`; a page without one joins "catalog:{section index}". Order of first appearance. */
export function matrixGroups(sections: CatalogSection[]): MatrixGroup[] {
  const groups = new Map<string, MatrixGroup>()
  sections.forEach((section, index) => {
    for (const page of section.pages) {
      const key = page.groupId || `catalog:${index}`
      let group = groups.get(key)
      if (!group) {
        group = { key, title: page.groupTitle || section.title, pages: [] }
        groups.set(key, group)
      }
      group.pages.push(page)
    }
  })
  return [...groups.values()]
}

/** The platform catalog as one section; an item of a disabled page, or one only the super administrator may hold, is disabled. */
export function platformSections(pages: CatalogPage[]): CatalogSection[] {
  return [
    {
      title: '平台功能',
      pages: pages.map((page) => ({
        ...page,
        items: page.items.map((item) => ({ ...item, disabled: !!(page.disabled || item.disabled || item.superOnly) })),
      })),
    },
  ]
}

export const pageItems = (pages: CatalogPage[]): CatalogItem[] => pages.flatMap((p) => p.items)

function counted(items: CatalogItem[]): CatalogItem[] {
  const enabled = items.filter((i) => !i.disabled)
  return enabled.length ? enabled : items
}

export function boxState(items: CatalogItem[], selected: ReadonlySet<string>): BoxState {
  const ids = new Set(counted(items).map((i) => i.id))
  if (ids.size === 0) return 'clear'
  let held = 0
  for (const id of ids) if (selected.has(id)) held++
  return held === ids.size ? 'checked' : held ? 'mixed' : 'clear'
}

export const setDisabled = (items: CatalogItem[], matrixDisabled: boolean): boolean =>
  matrixDisabled || !items.some((i) => !i.disabled)

/** Ticking adds every enabled item of the set, clearing removes them; disabled items keep their state. */
export function toggleSet(items: CatalogItem[], selected: ReadonlySet<string>, tick: boolean): Set<string> {
  const next = new Set(selected)
  for (const item of items) {
    if (item.disabled) continue
    if (tick) next.add(item.id)
    else next.delete(item.id)
  }
  return next
}

/** Every key the catalog lists. */
export function catalogKeys(sections: CatalogSection[]): Set<string> {
  return new Set(sections.flatMap((s) => pageItems(s.pages)).map((i) => i.id))
}

/**
 * A tenant role's new keys: its keys the catalog does not list stay, the matrix selection replaces the rest;
 * without the account list there is no workbench, and the workbench brings the account list.
 */
export function tenantRoleKeys(policy: string[], catalog: ReadonlySet<string>, selection: ReadonlySet<string>, tick: boolean): string[] {
  const keys = new Set(policy.filter((k) => !catalog.has(k)))
  for (const k of selection) keys.add(k)
  if (!tick && !keys.has('account.view')) keys.delete('dashboard.view')
  if (keys.has('dashboard.view')) keys.add('account.view')
  return [...keys]
}

/** The viewing key a platform key needs, if any. */
export function viewingKeyOf(key: string): string | null {
  if (key === 'platform.tenant.enter' || key === 'platform.tenants.delete') return 'platform.tenants.view'
  if (key === 'platform.users.reset-password') return 'platform.users.view'
  if (key.endsWith('.manage')) return `${key.slice(0, -'.manage'.length)}.view`
  return null
}

/** Each selected platform key pulls in its viewing key, when that key is grantable. */
export function withViewingKeys(selection: ReadonlySet<string>, grantable: ReadonlySet<string>): Set<string> {
  const next = new Set(selection)
  for (const key of selection) {
    const view = viewingKeyOf(key)
    if (view && grantable.has(view)) next.add(view)
  }
  return next
}

/** Keys of enabled, not super-only items of enabled pages. */
export function grantablePlatformKeys(pages: CatalogPage[]): Set<string> {
  return new Set(pages.filter((p) => !p.disabled).flatMap((p) => p.items.filter((i) => !i.disabled && !i.superOnly).map((i) => i.id)))
}

/** The tenant catalog without the basic abilities; pages and sections left empty go. */
export function withoutBasicAbilities(sections: CatalogSection[]): CatalogSection[] {
  return sections
    .map((s) => ({
      ...s,
      pages: s.pages
        .map((p) => ({ ...p, items: p.items.filter((i) => i.id !== 'users.manage' && i.id !== 'roles.manage') }))
        .filter((p) => p.items.length > 0),
    }))
    .filter((s) => s.pages.length > 0)
}
