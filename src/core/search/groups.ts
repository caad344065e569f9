// Turning the service's search answers into the dialog's groups, and the texts around them.
import type { MenuCandidate } from './candidates'

export interface SearchItem {
  key: string
  label: string
  description?: string
  path: string
  match?: string
  /** a menu entry id, or a business group id */
  iconId: string
}

export interface SearchGroup {
  id: string
  label: string
  items: SearchItem[]
  /** the service's count, which may exceed the items shown */
  total: number
}

interface RawItem {
  id: string
  label: string
  description?: string
  path: string
  match?: string
}

export const TENANT_GROUP_IDS = [
  'accounts',
  'after-sale',
  'organization',
  'pricing',
  'recovery',
  'reports',
  'sales',
  'selection',
  'stores',
  'tasks',
] as const

export const PLATFORM_SEARCH_PATHS = ['/tenants', '/platform-accounts', '/settings/tenant-entitlements'] as const

/** The operator asks the service only when one of its result pages may be visited. */
export function mayPlatformSearch(canVisit: (p: string) => boolean): boolean {
  return PLATFORM_SEARCH_PATHS.some(canVisit)
}

function rawItems(list: unknown): RawItem[] {
  if (!Array.isArray(list)) return []
  return list.filter(
    (i): i is RawItem =>
      !!i && typeof i === 'object' && typeof i.id === 'string' && typeof i.label === 'string' && typeof i.path === 'string',
  )
}

function total(v: unknown, shown: number): number {
  return typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : shown
}

function toItem(groupId: string, i: RawItem, path: string): SearchItem {
  return {
    key: `${groupId}:${i.id}`,
    label: i.label,
    ...(typeof i.description === 'string' && i.description ? { description: i.description } : {}),
    path,
    ...(typeof i.match === 'string' && i.match ? { match: i.match } : {}),
    iconId: groupId,
  }
}

/** The current address with one query key set (the key's value URL-encoded). */
export function withQueryKey(fullPath: string, key: string, value: string): string {
  const hashAt = fullPath.indexOf('#')
  const hash = hashAt >= 0 ? fullPath.slice(hashAt) : ''
  const noHash = hashAt >= 0 ? fullPath.slice(0, hashAt) : fullPath
  const qAt = noHash.indexOf('?')
  const path = qAt >= 0 ? noHash.slice(0, qAt) : noHash
  const params = new URLSearchParams(qAt >= 0 ? noHash.slice(qAt + 1) : '')
  params.set(key, value)
  return `${path}?${params.toString().replace(/\+/g, '%20')}${hash}`
}

/** Where a hit of a group leads, when not to the path the service sent. */
export type ResultPaths = Readonly<Record<string, (item: { id: string; path: string }, currentFullPath: string) => string>>

/** Report hits open the current page at the notice (the notification center takes it from there). */
export const reportNoticeResult = (item: { id: string }, currentFullPath: string): string =>
  withQueryKey(currentFullPath, 'reportNotice', item.id)

/** Tenant answer: each group after the menu, its hits led where their group's handler says. */
export function tenantGroups(
  answer: unknown,
  currentFullPath: string,
  canVisit: (p: string) => boolean,
  resultPaths: ResultPaths = {},
): SearchGroup[] {
  const groups = (answer as { groups?: unknown } | null)?.groups
  if (!Array.isArray(groups)) return []
  const out: SearchGroup[] = []
  for (const g of groups) {
    if (!g || typeof g !== 'object' || typeof g.id !== 'string' || typeof g.label !== 'string') continue
    const raw = rawItems(g.items)
    const items = raw
      .map((i) => toItem(g.id, i, resultPaths[g.id]?.(i, currentFullPath) ?? i.path))
      .filter((i) => canVisit(i.path))
    if (items.length) out.push({ id: g.id, label: g.label, items, total: total(g.total, raw.length) })
  }
  return out
}

const PLATFORM_GROUPS = [
  ['tenants', '租户'],
  ['accounts', '租户账号'],
  ['plans', '套餐'],
] as const

export function platformGroups(answer: unknown, canVisit: (p: string) => boolean): SearchGroup[] {
  const a = (answer ?? {}) as Record<string, { items?: unknown; total?: unknown } | undefined>
  const out: SearchGroup[] = []
  for (const [id, label] of PLATFORM_GROUPS) {
    const raw = rawItems(a[id]?.items)
    const items = raw.map((i) => toItem(id, i, i.path)).filter((i) => canVisit(i.path))
    if (items.length) out.push({ id, label, items, total: total(a[id]?.total, raw.length) })
  }
  return out
}

export function menuGroup(matches: readonly MenuCandidate[]): SearchGroup | null {
  if (!matches.length) return null
  return {
    id: 'menu',
    label: '菜单',
    items: matches.map((c) => ({ key: c.key, label: c.label, description: c.description, path: c.path, iconId: c.iconId })),
    total: matches.length,
  }
}

/** The recent pages: as their menu candidate, else under the page's label (or its path). */
export function recentGroup(
  paths: readonly string[],
  candidates: readonly MenuCandidate[],
  labelOf: (path: string) => string | undefined,
): SearchGroup | null {
  const items = paths.map((p): SearchItem => {
    const c = candidates.find((x) => x.path === p)
    if (c) return { key: `recent:${p}`, label: c.label, description: c.description, path: p, iconId: c.iconId }
    return { key: `recent:${p}`, label: labelOf(p) ?? p, description: '个人设置', path: p, iconId: 'hub:personal' }
  })
  return items.length ? { id: 'recent', label: '最近访问', items, total: items.length } : null
}

/** "前<n>项，共<total>项" when the service found more than it sent. */
export function groupCountText(g: SearchGroup): string {
  return g.items.length < g.total ? `前${g.items.length}项，共${g.total}项` : ''
}

/** Moves through all items of all groups, wrapping around. */
export function moveSelection(keys: readonly string[], current: string | null, delta: 1 | -1): string | null {
  if (!keys.length) return null
  const at = current === null ? -1 : keys.indexOf(current)
  if (at < 0) return delta > 0 ? keys[0]! : keys[keys.length - 1]!
  return keys[(at + delta + keys.length) % keys.length]!
}

/** The selection, or the first item when the selected one is no longer listed. */
export function effectiveSelection(keys: readonly string[], current: string | null): string | null {
  return current !== null && keys.includes(current) ? current : (keys[0] ?? null)
}
