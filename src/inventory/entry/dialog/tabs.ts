// The entry tabs of the entry dialog: one account each, saved together. Pure state changes, so
// the dialog only renders them.
import { newIdempotencyKey } from '@/core/api'

export interface EntryTab {
  id: string
  /** Idempotency key of this account's creation; kept across retries. */
  key: string
  preset: Record<string, unknown>
  seq: number
}

export interface EntryTabsState {
  tabs: EntryTab[]
  selectedId: string
  /** The seq the next tab gets; never reused within one opening. */
  nextSeq: number
}

export interface EntrySnapshotLike {
  gameId?: string
  accountType?: string
  serverId?: string
}

export interface EntrySummaryLike {
  account?: string
  game?: string
  server?: string
}

export function newTab(seq: number, preset: Record<string, unknown> = {}): EntryTab {
  return { id: newIdempotencyKey(), key: newIdempotencyKey(), preset, seq }
}

/** A fresh opening: one empty tab, or one preset with a previous account's game, type and server. */
export function startTabs(preset: Record<string, unknown> = {}): EntryTabsState {
  const tab = newTab(1, preset)
  return { tabs: [tab], selectedId: tab.id, nextSeq: 2 }
}

/** Only the chosen game, account type and server carry over. */
export function snapshotPreset(snapshot: EntrySnapshotLike | null | undefined): Record<string, unknown> {
  const preset: Record<string, unknown> = {}
  for (const k of ['gameId', 'accountType', 'serverId'] as const) {
    const v = snapshot?.[k]
    if (v) preset[k] = v
  }
  return preset
}

function appended(state: EntryTabsState, preset: Record<string, unknown>): EntryTabsState {
  const tab = newTab(state.nextSeq, preset)
  return { tabs: [...state.tabs, tab], selectedId: tab.id, nextSeq: state.nextSeq + 1 }
}

/** "添加账号": a new tab with the last tab's game, account type and server. */
export function addTab(state: EntryTabsState, lastSnapshot: EntrySnapshotLike | null | undefined): EntryTabsState {
  return appended(state, snapshotPreset(lastSnapshot))
}

/** "复制当前账号": a new tab with the current tab's values, never its login or password. */
export function copyTab(state: EntryTabsState, values: Record<string, unknown>): EntryTabsState {
  const { loginAccount: _l, password: _p, ...rest } = values
  return appended(state, rest)
}

/** Drops a tab; when it was selected, the next one (or else the previous one) is selected. */
export function removeTab(state: EntryTabsState, id: string): EntryTabsState {
  const at = state.tabs.findIndex((t) => t.id === id)
  if (at < 0) return state
  const tabs = state.tabs.filter((t) => t.id !== id)
  let selectedId = state.selectedId
  if (selectedId === id) selectedId = (tabs[at] ?? tabs[at - 1])?.id ?? ''
  return { ...state, tabs, selectedId }
}

/** Puts a new tab in another's place: same seq, new id and key (copying from an earlier account). */
export function replaceTab(state: EntryTabsState, id: string, preset: Record<string, unknown>): EntryTabsState {
  const at = state.tabs.findIndex((t) => t.id === id)
  if (at < 0) return state
  const tab = newTab(state.tabs[at]!.seq, preset)
  const tabs = state.tabs.slice()
  tabs[at] = tab
  return { ...state, tabs, selectedId: state.selectedId === id ? tab.id : state.selectedId }
}

export function tabLabel(tab: EntryTab, summary: EntrySummaryLike | null | undefined): string {
  return summary?.game || `账号${tab.seq}`
}

export function tabTooltip(summary: EntrySummaryLike | null | undefined): string {
  return `${summary?.account || '未填游戏账号'} · ${summary?.server || '未选账号类型'}`
}
