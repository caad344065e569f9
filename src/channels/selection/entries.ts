// The access entries: the dialog's checks, the whole-list bodies and the table's texts.
import type { SelectionEntry } from './types'

export const MAX_ENTRIES = 10
export const FOLLOW_RULE = '沿用展示规则'

export interface EntryForm {
  id: string
  name: string
  rate: number | null
  gameIds: string[]
  defaultGameId: string
}

export function newEntryForm(): EntryForm {
  return { id: '', name: '', rate: 100, gameIds: [], defaultGameId: '' }
}

export function entryFormOf(e: SelectionEntry): EntryForm {
  return { id: e.id, name: e.name, rate: e.rate, gameIds: [...e.gameIds], defaultGameId: e.defaultGameId }
}

export function entryErrors(f: EntryForm): Partial<Record<'name' | 'rate' | 'defaultGameId', string>> {
  const e: Partial<Record<'name' | 'rate' | 'defaultGameId', string>> = {}
  const n = [...f.name.trim()].length
  if (!n) e.name = '请填写名称'
  else if (n > 20) e.name = '名称最多20字'
  if (f.rate === null || !Number.isInteger(f.rate)) e.rate = '须为整数'
  else if (f.rate < 1) e.rate = '最小 1'
  else if (f.rate > 500) e.rate = '最大 500'
  if (f.defaultGameId && f.gameIds.length && !f.gameIds.includes(f.defaultGameId)) e.defaultGameId = '默认游戏须在展示的游戏里'
  return e
}

/** The list to PUT with this entry added (empty id) or put in place of the one with its id. */
export function withEntry(list: SelectionEntry[], f: EntryForm): SelectionEntry[] {
  const entry: SelectionEntry = {
    id: f.id,
    name: f.name.trim(),
    accessCode: list.find((e) => e.id === f.id)?.accessCode ?? '',
    rate: f.rate ?? 100,
    gameIds: [...f.gameIds],
    defaultGameId: f.defaultGameId,
  }
  return f.id ? list.map((e) => (e.id === f.id ? entry : e)) : [...list, entry]
}

export function withoutEntry(list: SelectionEntry[], id: string): SelectionEntry[] {
  return list.filter((e) => e.id !== id)
}

export function rekeyed(list: SelectionEntry[], id: string): SelectionEntry[] {
  return list.map((e) => (e.id === id ? { ...e, regenerateCode: true } : e))
}

export function gameNamesText(ids: string[], games: { id: string; name: string }[]): string {
  if (!ids.length) return FOLLOW_RULE
  return ids.map((id) => games.find((g) => g.id === id)?.name ?? id).join('、')
}
