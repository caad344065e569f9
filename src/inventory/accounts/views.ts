// Saved views (常用筛选): matching, saving, renaming and reordering within one tab.
import type { SavedView } from '../types'
import type { Filters } from './filters'

const IGNORED = new Set(['sortBy', 'sortOrder'])

function sameFilters(a: Filters, b: Filters): boolean {
  const keys = (f: Filters) => Object.keys(f).filter((k) => !IGNORED.has(k) && f[k] !== '' && f[k] !== undefined)
  const ka = keys(a)
  const kb = keys(b)
  return ka.length === kb.length && ka.every((k) => b[k] === a[k])
}

function sameSet(a: string[], b: string[]): boolean {
  const sa = new Set(a)
  const sb = new Set(b)
  return sa.size === sb.size && [...sa].every((x) => sb.has(x))
}

export function viewMatches(view: SavedView, filters: Filters, visibleColumns: string[]): boolean {
  if (!sameFilters(view.filters, filters)) return false
  return !view.columns || sameSet(view.columns, visibleColumns)
}

export function matchedView(views: SavedView[], tab: string, filters: Filters, visibleColumns: string[]): SavedView | undefined {
  return views.find((v) => v.tab === tab && viewMatches(v, filters, visibleColumns))
}

export function newViewId(now = Date.now(), random: () => number = Math.random): string {
  let tail = ''
  for (let i = 0; i < 6; i++) tail += Math.floor(random() * 36).toString(36)
  return now.toString(36) + tail
}

export function suggestedName(chipTexts: string[]): string {
  const name = chipTexts.length ? chipTexts.join(' · ') : '常用筛选'
  return [...name].slice(0, 20).join('')
}

/** The name rule; undefined when the name is acceptable. */
export function nameError(name: string): string | undefined {
  const t = name.trim()
  if (!t) return '请填写名称'
  if ([...t].length > 20) return '最多 20 个字'
  return undefined
}

export function sameNameView(views: SavedView[], tab: string, name: string, except?: string): SavedView | undefined {
  const t = name.trim()
  return views.find((v) => v.tab === tab && v.name === t && v.id !== except)
}

export interface NameCheck {
  /** Refuses the name. */
  error?: string
  /** Allows the name but says what saving under it does. */
  warning?: string
}

/** The naming rules while typing: saving may overwrite a view of the tab, renaming may not take its name. */
export function checkViewName(views: SavedView[], tab: string, name: string, mode: 'save' | 'rename', except?: string): NameCheck {
  const error = nameError(name)
  if (error) return { error }
  if (!sameNameView(views, tab, name, except)) return {}
  return mode === 'rename' ? { error: '已有同名的常用筛选' } : { warning: '已有同名的常用筛选，保存后覆盖它的条件和表头列' }
}

/** Saves the current conditions: an existing name of the tab is overwritten, else a new view is appended. */
export function saveView(
  views: SavedView[],
  tab: string,
  name: string,
  filters: Filters,
  columns: string[] | undefined,
  id: string = newViewId(),
): { views: SavedView[]; saved: SavedView } {
  const t = name.trim()
  const existing = sameNameView(views, tab, t)
  if (existing) {
    const saved: SavedView = { ...existing, filters: { ...filters }, ...(columns ? { columns: [...columns] } : {}) }
    if (!columns) delete saved.columns
    return { views: views.map((v) => (v.id === existing.id ? saved : v)), saved }
  }
  const saved: SavedView = { id, name: t, tab, filters: { ...filters }, ...(columns ? { columns: [...columns] } : {}) }
  return { views: [...views, saved], saved }
}

export type RenameResult = { ok: true; views: SavedView[] } | { ok: false; message: string }

export function renameView(views: SavedView[], id: string, name: string): RenameResult {
  const target = views.find((v) => v.id === id)
  if (!target) return { ok: false, message: '常用筛选不存在' }
  const err = nameError(name)
  if (err) return { ok: false, message: err }
  if (sameNameView(views, target.tab, name, id)) return { ok: false, message: '已有同名的常用筛选' }
  return { ok: true, views: views.map((v) => (v.id === id ? { ...v, name: name.trim() } : v)) }
}

/** Writes the tab's views, in the new order, into the positions the tab's views occupied. */
export function reorderTab(views: SavedView[], tab: string, orderedIds: string[]): SavedView[] {
  const byId = new Map(views.filter((v) => v.tab === tab).map((v) => [v.id, v]))
  const ordered = orderedIds.map((id) => byId.get(id)).filter((v): v is SavedView => !!v)
  for (const v of byId.values()) if (!ordered.includes(v)) ordered.push(v)
  let i = 0
  return views.map((v) => (v.tab === tab ? ordered[i++]! : v))
}

/** The order after dropping `from` on `target`: it takes the target's place, the views between shift over. */
export function dropOrder(ids: string[], from: string, target: string): string[] {
  const to = ids.indexOf(target)
  if (from === target || to < 0 || !ids.includes(from)) return ids
  const rest = ids.filter((id) => id !== from)
  rest.splice(to, 0, from)
  return rest
}
