// The sidebar's menu tree, built from the visible menu entries and the settings hubs, and the
// rules that follow from it: which entry is active, which submenus open, the page title and the
// section tabs above a screen.

export type MenuEntryType = 'group' | 'submenu' | 'tabs' | 'item' | 'separator'

/** One visible entry of the menu table (only the fields the tree needs). */
export interface MenuEntryInput {
  id: string
  parent?: string | null
  type: MenuEntryType
  label: string
  path?: string
  sort: number
  icon?: string
}

export interface HubTabInput {
  path: string
  label: string
  workspaces: readonly string[]
}

export interface HubInput {
  id: string
  label: string
  tabs: readonly HubTabInput[]
}

export interface MenuLeaf {
  id: string
  label: string
  path: string
}

export type MenuNode =
  | { type: 'group'; id: string; label: string; children: MenuNode[] }
  | { type: 'submenu'; id: string; label: string; icon?: string; children: MenuNode[] }
  | { type: 'item'; id: string; label: string; path: string; icon?: string; tabs?: MenuLeaf[]; hub?: string }
  | { type: 'separator'; id: string }

export type CanVisit = (path: string) => boolean

function bySortThenId(a: MenuEntryInput, b: MenuEntryInput): number {
  return a.sort - b.sort || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
}

/** A separator stays only between two remaining entries, never twice in a row. */
function tidySeparators(nodes: MenuNode[]): MenuNode[] {
  const out: MenuNode[] = []
  for (const n of nodes) {
    if (n.type === 'separator' && (out.length === 0 || out[out.length - 1]!.type === 'separator')) continue
    out.push(n)
  }
  while (out.length && out[out.length - 1]!.type === 'separator') out.pop()
  return out
}

/** Visitable tabs of a hub for a workspace kind, in hub order. */
export function hubTabs(hub: HubInput, kind: string, canVisit: CanVisit): MenuLeaf[] {
  return hub.tabs
    .filter((t) => t.workspaces.includes(kind) && canVisit(t.path))
    .map((t) => ({ id: `hub:${hub.id}:${t.path}`, label: t.label, path: t.path }))
}

export function buildMenuTree(
  entries: readonly MenuEntryInput[],
  canVisit: CanVisit,
  hubs: readonly HubInput[] = [],
  kind = '',
): MenuNode[] {
  const ids = new Set(entries.map((e) => e.id))
  const children = new Map<string | null, MenuEntryInput[]>()
  for (const e of entries) {
    // An entry whose parent is not visible hangs nowhere.
    const parent = e.parent && ids.has(e.parent) ? e.parent : e.parent ? undefined : null
    if (parent === undefined) continue
    const list = children.get(parent) ?? []
    list.push(e)
    children.set(parent, list)
  }
  for (const list of children.values()) list.sort(bySortThenId)

  function build(parent: string | null): MenuNode[] {
    const nodes: MenuNode[] = []
    for (const e of children.get(parent) ?? []) {
      switch (e.type) {
        case 'separator':
          nodes.push({ type: 'separator', id: e.id })
          break
        case 'item':
          if (e.path && canVisit(e.path))
            nodes.push({ type: 'item', id: e.id, label: e.label, path: e.path, ...(e.icon ? { icon: e.icon } : {}) })
          break
        case 'tabs': {
          const tabs = (children.get(e.id) ?? [])
            .filter((c) => c.type === 'item' && c.path && canVisit(c.path))
            .map((c) => ({ id: c.id, label: c.label, path: c.path! }))
          if (tabs.length)
            nodes.push({
              type: 'item',
              id: e.id,
              label: e.label,
              path: tabs[0]!.path,
              tabs,
              ...(e.icon ? { icon: e.icon } : {}),
            })
          break
        }
        case 'group':
        case 'submenu': {
          const kids = tidySeparators(build(e.id))
          if (kids.some((k) => k.type !== 'separator'))
            nodes.push(
              e.type === 'group'
                ? { type: 'group', id: e.id, label: e.label, children: kids }
                : { type: 'submenu', id: e.id, label: e.label, children: kids, ...(e.icon ? { icon: e.icon } : {}) },
            )
          break
        }
      }
    }
    return nodes
  }

  const tree = tidySeparators(build(null))
  for (const hub of hubs) {
    const first = hubTabs(hub, kind, canVisit)[0]
    if (first) tree.push({ type: 'item', id: `hub:${hub.id}`, label: hub.label, path: first.path, hub: hub.id })
  }
  return tree
}

function* walk(nodes: readonly MenuNode[], trail: MenuNode[] = []): Generator<[MenuNode, MenuNode[]]> {
  for (const n of nodes) {
    yield [n, trail]
    if (n.type === 'group' || n.type === 'submenu') yield* walk(n.children, [...trail, n])
  }
}

/** Every item of the tree, depth first, in drawing order. */
export function menuItems(tree: readonly MenuNode[]): Extract<MenuNode, { type: 'item' }>[] {
  const out: Extract<MenuNode, { type: 'item' }>[] = []
  for (const [n] of walk(tree)) if (n.type === 'item') out.push(n)
  return out
}

/**
 * The active entry: the hub's entry on a settings-hub page, else the tabs item holding the
 * path among its tabs, else the item of that path. `path` is already normalised.
 */
export function activeEntryId(tree: readonly MenuNode[], path: string, hubId?: string | null): string | null {
  const items = menuItems(tree)
  if (hubId) {
    const hub = items.find((i) => i.hub === hubId)
    if (hub) return hub.id
  }
  const tabs = items.find((i) => i.tabs?.some((t) => t.path === path))
  if (tabs) return tabs.id
  return items.find((i) => !i.hub && i.path === path)?.id ?? null
}

/** The submenus that contain an entry: they are opened whenever it becomes active. */
export function submenusAround(tree: readonly MenuNode[], id: string | null): string[] {
  if (!id) return []
  for (const [n, trail] of walk(tree)) if (n.id === id) return trail.filter((t) => t.type === 'submenu').map((t) => t.id)
  return []
}

export interface PageSection {
  /** The label of the hub or tabs item the page belongs to, if any. */
  title: string | null
  /** The section tabs to show above the screen; empty when none. */
  tabs: MenuLeaf[]
}

/** Where a page belongs: its settings hub, else the tabs item that contains its path. */
export function pageSection(
  tree: readonly MenuNode[],
  path: string,
  hub: HubInput | null | undefined,
  kind: string,
  canVisit: CanVisit,
): PageSection {
  if (hub) return { title: hub.label, tabs: hubTabs(hub, kind, canVisit) }
  const item = menuItems(tree).find((i) => i.tabs?.some((t) => t.path === path))
  return item ? { title: item.label, tabs: item.tabs ?? [] } : { title: null, tabs: [] }
}

/** The page frame's title: the hub's label, else the tabs item's label, else the screen's own. */
export function pageTitle(section: PageSection, screenTitle: string): string {
  return section.title ?? screenTitle
}

/** A count badge: hidden at zero, "99+" above 99. */
export function badgeText(count: number): string {
  if (!Number.isFinite(count) || count <= 0) return ''
  return count > 99 ? '99+' : String(Math.floor(count))
}

/** What a screen reader says for the task entry with its badge: the whole count, not "99+". */
export function taskBadgeLabel(label: string, count: number): string | undefined {
  return badgeText(count) ? `${label}，${Math.floor(count)} 个任务处理中` : undefined
}
