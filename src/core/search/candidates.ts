// Menu pages as search candidates: the menu tree, then the settings hubs as groups of their tabs.
import { hubTabs, type CanVisit, type HubInput, type MenuNode } from '@/core/shell/menu-tree'

export interface MenuCandidate {
  /** stable key of the row */
  key: string
  label: string
  /** the labels of its ancestors joined by " / " */
  description: string
  path: string
  /** the menu entry id whose icon it shows */
  iconId: string
}

export function menuCandidates(
  tree: readonly MenuNode[],
  hubs: readonly HubInput[],
  kind: string,
  canVisit: CanVisit,
): MenuCandidate[] {
  const out: MenuCandidate[] = []
  const walk = (nodes: readonly MenuNode[], trail: string[]) => {
    for (const n of nodes) {
      if (n.type === 'group' || n.type === 'submenu') walk(n.children, [...trail, n.label])
      else if (n.type === 'item' && !n.hub) {
        if (n.tabs?.length) {
          for (const t of n.tabs)
            if (canVisit(t.path))
              out.push({ key: `menu:${t.id}`, label: t.label, description: [...trail, n.label].join(' / '), path: t.path, iconId: n.id })
        } else if (canVisit(n.path)) {
          out.push({ key: `menu:${n.id}`, label: n.label, description: trail.join(' / '), path: n.path, iconId: n.id })
        }
      }
    }
  }
  walk(tree, [])
  for (const hub of hubs)
    for (const t of hubTabs(hub, kind, canVisit))
      out.push({ key: `menu:${t.id}`, label: t.label, description: hub.label, path: t.path, iconId: `hub:${hub.id}` })
  return out
}
