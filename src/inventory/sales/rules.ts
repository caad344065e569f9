// The pure rules of the sale, revoke, settlement and order screens: which listings can take a
// sale, which stores a revoke may relist to and how, the bounds of a date range and the sales rows.
import type { Listing } from '../types'
import type { SalesOrder } from './api'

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

/** A sales order that may be settled: completed or refunded, not settled in full, with a payable amount. */
export function settleableOrder(o: Pick<SalesOrder, 'status' | 'settleStatus' | 'payableAmount'>): boolean {
  return (o.status === '已完成' || o.status === '已退款') && o.settleStatus !== '已结算' && o.settleStatus !== '超额结算' && !!o.payableAmount
}

/** The store of an order's channel name "<platform>·<store>"; the name itself when it has no store (选号页). */
export function orderStoreName(channelName: string): string {
  const i = channelName.indexOf('·')
  return i >= 0 ? channelName.slice(i + 1) : channelName
}

/** The actions of a sales order's row, by the user's keys and the order's and account's states. */
export function salesRowActions(o: SalesOrder, can: (key: string) => boolean): { key: string; label: string }[] {
  const a = o.account
  const out: { key: string; label: string }[] = []
  if (can('account.sell') && o.status === '处理中' && a.status === '出售中')
    out.push({ key: 'sale-complete', label: '确认已售出' }, { key: 'sale-cancel', label: '取消出售' })
  if (can('account.after-sale-create') && (o.status === '处理中' || o.status === '已完成') && a.accountStatus !== '作废号' && (a.status === '出售中' || a.status === '已售出'))
    out.push({ key: 'after-sale-open', label: '转售后' })
  if (can('account.sales-update') && (o.status === '处理中' || o.status === '已完成')) out.push({ key: 'sale-update', label: '修改订单' })
  if (can('account.sales-revoke') && o.status === '已完成' && a.status === '已售出' && !o.settlements.length && !o.refundedAmount)
    out.push({ key: 'sale-revoke', label: '撤销成交' })
  if (can('account.sales-settle') && settleableOrder(o)) out.push({ key: 'settle', label: '结算' })
  out.push({ key: 'detail', label: '详情' })
  return out
}
