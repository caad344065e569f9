// The inventory sync dialog: which stores may be chosen, how they are named, and starting them one
// after another so each failure is told with its store.
import { ApiError } from '@/core/api'
import type { SyncStore } from '../types'

export function syncState(s: SyncStore): { text: string; selectable: boolean } {
  if (!s.enabled || !s.channelEnabled) return { text: '已停用', selectable: false }
  if (s.connectionStatus === 'expired') return { text: '登录已失效', selectable: false }
  if (s.connectionStatus === 'connecting') return { text: '登录中', selectable: false }
  if (s.connectionStatus !== 'verified') return { text: '未登录', selectable: false }
  if (s.syncStatus === '排队' || s.syncStatus === '执行中') return { text: '同步中', selectable: false }
  return { text: '已登录', selectable: true }
}

export const syncStoreName = (s: SyncStore): string => s.storeName || s.notes || s.externalUserId || s.channelName
export const syncAvatar = (s: SyncStore): { icon: string; letter: string } => ({
  icon: s.iconUrl,
  letter: [...s.channelName][0] ?? '?',
})
export function syncSubline(s: SyncStore): string {
  const line = [s.channelName, s.accountType === 'personal' ? '个人' : '企业'].join(' · ')
  return s.storeName && s.notes ? `${line} · ${s.notes}` : line
}

/** Groups in the order their channel first appears. */
export function groupSyncStores(stores: readonly SyncStore[]): { code: string; name: string; stores: SyncStore[] }[] {
  const groups = new Map<string, { code: string; name: string; stores: SyncStore[] }>()
  for (const s of stores) {
    if (!groups.has(s.channelCode)) groups.set(s.channelCode, { code: s.channelCode, name: s.channelName, stores: [] })
    groups.get(s.channelCode)!.stores.push(s)
  }
  return [...groups.values()]
}

export interface SyncOutcome {
  started: number
  failures: string[]
}

/** Starts each store's sync in turn; a failure is remembered and the others still start. */
export async function startSyncs(stores: readonly SyncStore[], start: (id: string) => Promise<unknown>): Promise<SyncOutcome> {
  const out: SyncOutcome = { started: 0, failures: [] }
  for (const s of stores) {
    try {
      await start(s.id)
      out.started++
    } catch (e) {
      const message = e instanceof ApiError || e instanceof Error ? e.message : ''
      out.failures.push(`${s.channelName} · ${s.storeName || s.notes}：${message || '发起失败'}`)
    }
  }
  return out
}
