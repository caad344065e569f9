// Tabs, the state set, normalising a tab's filters for a request, and adopting filters from the address.

import { LIST_STATES } from '../states'

export const STATE_UNIVERSE = LIST_STATES
export const DEFAULT_STATES = ['待上架', '已上架', '出售中']

export type TabKey = 'recovery' | 'manage' | 'sales' | 'after-sale'
export type Filters = Record<string, string>

export interface TabInfo {
  key: TabKey
  label: string
  permission?: string
  defaultSort: string
  states: readonly string[]
}

export const TABS: readonly TabInfo[] = [
  { key: 'recovery', label: '回收管理', permission: 'account.recovery-view', defaultSort: 'acquiredAt', states: STATE_UNIVERSE },
  { key: 'manage', label: '库存管理', defaultSort: 'createdAt', states: ['待上架', '已上架'] },
  { key: 'sales', label: '销售管理', permission: 'account.sales-view', defaultSort: '', states: [] },
  { key: 'after-sale', label: '售后管理', permission: 'account.after-sale-view', defaultSort: '', states: [] },
]

export function tabInfo(key: string): TabInfo {
  return TABS.find((t) => t.key === key) ?? TABS[1]!
}

export function visibleTabs(can: (key: string) => boolean): TabInfo[] {
  return TABS.filter((t) => !t.permission || can(t.permission))
}

/** The tab to show: the asked one when visible, else manage, else the first visible. */
export function effectiveTab(asked: string, visible: TabInfo[]): TabKey {
  if (visible.some((t) => t.key === asked)) return asked as TabKey
  if (visible.some((t) => t.key === 'manage')) return 'manage'
  return visible[0]?.key ?? 'manage'
}

export function decodeStates(value: string | undefined): string[] {
  if (!value) return [...DEFAULT_STATES]
  if (value === 'all') return [...STATE_UNIVERSE]
  if (value === 'none') return []
  const chosen = new Set(value.split(',').map((s) => s.trim()))
  return STATE_UNIVERSE.filter((s) => chosen.has(s))
}

export function encodeStates(states: Iterable<string>): string {
  const chosen = new Set(states)
  const ordered = STATE_UNIVERSE.filter((s) => chosen.has(s))
  if (ordered.length === STATE_UNIVERSE.length) return 'all'
  if (ordered.length === 0) return 'none'
  return ordered.join(',')
}

/** The filter object as a request for the tab sends it; the list never asks for an empty set of states. */
export function normaliseFilters(tab: TabKey, filters: Filters): Filters {
  const info = tabInfo(tab)
  const out: Filters = {}
  for (const [k, v] of Object.entries(filters)) if (typeof v === 'string' && v !== '') out[k] = v
  const settle = out.recoverySettleStatus
  delete out.afterSale
  delete out.recoverySettleStatus
  delete out.view
  if (tab === 'recovery') {
    if (settle) out.recoverySettleStatus = settle
    out.view = 'recovery'
  }
  if (!out.sortBy) {
    // Elsewhere the service's own default (creation time, newest first) applies.
    if (tab === 'recovery') out.sortBy = info.defaultSort
    delete out.sortOrder
  }
  if (info.states.length === 0) {
    delete out.status
    delete out.statuses
    return out
  }
  if (out.status && !out.statuses && info.states.includes(out.status)) return out
  delete out.status
  const wanted = decodeStates(filters.statuses)
  const kept = info.states.filter((s) => wanted.includes(s))
  out.statuses = encodeStates(kept.length ? kept : info.states)
  return out
}

/** The states chosen on the tab, as the check boxes show them. */
export function chosenStates(tab: TabKey, filters: Filters): string[] {
  const info = tabInfo(tab)
  const n = normaliseFilters(tab, filters)
  if (n.status) return [n.status]
  const set = decodeStates(n.statuses)
  return info.states.filter((s) => set.includes(s))
}

export type StateToggle = { ok: true; states: string[] } | { ok: false; message: string }

/** Ticking or unticking one box ("全部" is the key "all"). */
export function toggleState(tab: TabKey, current: string[], key: string, on: boolean): StateToggle {
  const states = tabInfo(tab).states
  if (key === 'all') return { ok: true, states: on ? [...states] : [states[0]!] }
  const next = on ? states.filter((s) => s === key || current.includes(s)) : current.filter((s) => s !== key)
  if (next.length === 0) return { ok: false, message: '至少保留一个状态' }
  return { ok: true, states: next }
}

const ORDER_TABS = ['sales', 'after-sale']

export const ADOPTED_KEYS = [
  'q', 'realNameStatus', 'rebindCooldown', 'minPrice', 'maxPrice', 'createdBy', 'createdFrom', 'createdTo',
  'reviewResult', 'sortBy', 'sortOrder', 'status', 'statuses', 'accountStatus', 'vendor', 'gameId', 'accountType',
  'serverId', 'recoveryEmployeeId', 'recoveryChannelId', 'listingChannelId', 'channelState', 'codeChannel', 'codes',
  'tagId', 'distributionTagId',
]
const ATTRIBUTE_KEY = /^attribute(Min|Max)?\.[A-Za-z0-9_-]+$/

export function isAttributeKey(key: string): boolean {
  return ATTRIBUTE_KEY.test(key)
}

export interface Adoption {
  tab: TabKey
  filters: Filters | null
  /** The address to write back: only tab and accountId stay. */
  query: Record<string, string>
}

function first(v: unknown): string | undefined {
  if (Array.isArray(v)) v = v[0]
  return typeof v === 'string' ? v : undefined
}

/** Picks the recognised filters from a query; null when the query has nothing to adopt and no rewrite is due. */
export function adoptFromQuery(query: Record<string, unknown>): Adoption | null {
  // the order panels read their own address (keyword, status)
  if (ORDER_TABS.includes(String(first(query.tab)))) return null
  const filters: Filters = {}
  for (const [k, raw] of Object.entries(query)) {
    const v = first(raw)
    if (!v) continue
    if (ADOPTED_KEYS.includes(k) || isAttributeKey(k)) filters[k] = v
  }
  const askedTab = first(query.tab)
  const found = Object.keys(filters).length > 0
  let tab: TabKey
  if (askedTab !== undefined) tab = TABS.some((t) => t.key === askedTab) ? (askedTab as TabKey) : 'manage'
  else tab = found ? inferTab(filters) : 'manage'
  if (!found) return null
  const out: Record<string, string> = { tab }
  const accountId = first(query.accountId)
  if (accountId) out.accountId = accountId
  return { tab, filters, query: out }
}

function inferTab(filters: Filters): TabKey {
  if (filters.accountStatus === '问题号') return 'recovery'
  let named: string[] = []
  if (filters.statuses) named = decodeStates(filters.statuses)
  else if (filters.status) named = [filters.status]
  else return 'manage'
  const manage = tabInfo('manage').states
  return named.length > 0 && named.every((s) => manage.includes(s)) ? 'manage' : 'recovery'
}

export interface StorageSubject {
  workspace?: string
  tenantId?: string
  userId?: string
  actorId?: string
  username: string
}

export function filtersStorageKey(subject: StorageSubject, tab: TabKey): string {
  const who = subject.userId || subject.actorId || subject.username
  const base = `account-filters:${subject.workspace || 'tenant'}:${subject.tenantId ?? ''}:${who}`
  return tab === 'manage' ? base : `${base}:${tab}`
}

export function columnsStorageKey(subject: StorageSubject, tab: TabKey): string {
  const who = subject.actorId || subject.username
  const suffix = tab === 'manage' ? ':manage-v3' : tab === 'recovery' ? ':recovery-orders' : `:${tab}`
  return `inventory-columns-v4-hidden:${who}${suffix}`
}

export { readStoredFilters, readStoredList } from '@/core/list'
