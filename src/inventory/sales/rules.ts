// The pure rules of the sale, revoke, settlement and order screens: which listings can take a
// sale, which stores a revoke may relist to and how, and the bounds of a date range.
import type { Listing } from '../types'

/** Listings that can take a sale: approved, on the shelf, not being withdrawn. */
const CLOSED_SYNC = ['下架中', '已下架', '已删除', '交易中', '已出售', '推送失败', '待推送']

export function saleCandidates(listings: readonly Listing[]): Listing[] {
  return listings.filter(
    (l) => l.reviewResult === '审核通过' && !l.withdrawnAt && !l.delistError && !CLOSED_SYNC.includes(l.syncStatus ?? ''),
  )
}

/** A single candidate is chosen at once; with several the user chooses. */
export function initialSaleListing(listings: readonly Listing[]): string | null {
  const c = saleCandidates(listings)
  return c.length === 1 ? (c[0]?.id ?? null) : null
}

export interface DistributeStore {
  id: string
  channelId?: string
  storeName?: string
  notes?: string
}

export type RelistChoice =
  | { storeId: string; kind: 'live'; state: string; code: string }
  | { storeId: string; kind: 'reusable'; code: string }
  | { storeId: string; kind: 'new'; reason: '原商品已有销售记录' | '原商品被人工标记下架' | '平台无原商品' }

const live = (l: Listing) => !l.withdrawnAt && l.reviewResult !== '审核被拒'
const SYSTEM_REASONS = ['自动下架', '单独下架', '出售后自动下架']
const liveSale = (l: Listing) => {
  const s = l.sale as { canceledAt?: string; priceStatus?: string } | null | undefined
  return !!s && !s.canceledAt
}
const withdrawnBySystem = (l: Listing) => {
  const reason = l.withdrawReason ?? ''
  if (reason.startsWith('账号整理') || reason.startsWith('同步账号')) return false
  return l.syncStatus === '已下架' || SYSTEM_REASONS.includes(reason)
}

/** What a revoke to relist offers for one store. */
export function relistChoice(storeId: string, listings: readonly Listing[]): RelistChoice {
  const mine = listings.filter((l) => l.storeId === storeId)
  const current = mine.find(live)
  if (current) return { storeId, kind: 'live', state: current.syncStatus || '在售', code: current.externalCode || current.externalId || '' }
  const withdrawn = mine
    .filter((l) => l.withdrawnAt && l.externalId)
    .sort((a, b) => String(b.withdrawnAt).localeCompare(String(a.withdrawnAt)))
  const reusable = withdrawn.find((l) => !liveSale(l) && withdrawnBySystem(l))
  if (reusable) return { storeId, kind: 'reusable', code: reusable.externalCode || reusable.externalId || '' }
  if (!withdrawn.length) return { storeId, kind: 'new', reason: '平台无原商品' }
  return { storeId, kind: 'new', reason: withdrawn[0] && liveSale(withdrawn[0]) ? '原商品已有销售记录' : '原商品被人工标记下架' }
}

/** The store's name as the sale and revoke lists show it. */
export function storeLabel(store: DistributeStore | undefined, listing?: Listing): string {
  if (store?.storeName) return store.storeName
  if (store?.notes) return store.notes
  const channel = listing?.channelName ?? ''
  return channel.includes('·') ? channel.slice(channel.indexOf('·') + 1) : channel
}

/** The date range of the sales panel as instants: local midnight of the first day and of the day after the last. */
export function localDayBounds(from: string, to: string): { completedFrom: string; completedTo: string } | null {
  const parse = (ymd: string) => {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(ymd)
    return m ? ([Number(m[1]), Number(m[2]) - 1, Number(m[3])] as const) : null
  }
  const a = parse(from)
  const b = parse(to)
  if (!a || !b) return null
  return {
    completedFrom: new Date(a[0], a[1], a[2]).toISOString(),
    completedTo: new Date(b[0], b[1], b[2] + 1).toISOString(),
  }
}

/** A positive amount with at most two decimals. */
export const positiveAmount = (v: string) => /^\d+(\.\d{1,2})?$/.test(v.trim()) && Number(v) > 0

/** The settlement answer in words. */
export function settleMessage(answer: { settled: number; failures: { id: string; number?: string; reason: string }[] }): {
  warning: boolean
  text: string
} {
  if (!answer.failures.length) return { warning: false, text: `已结算 ${answer.settled} 张` }
  const list = answer.failures.map((f) => `${f.number || f.id} ${f.reason}`).join('；')
  return { warning: true, text: `已结算 ${answer.settled} 张，${answer.failures.length} 张未结算：${list}` }
}
