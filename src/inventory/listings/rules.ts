// The listing rules: what a listing needs from the seller on its platform, what its card shows,
// and the state the list gives each platform. The detail and the task center read listings
// through these, so both say the same about one listing.
import type { ChannelState, GameAccount, Listing, ListingAuth, ListingSale } from '../types'

const WAITING_QR = '待扫码'
const AUTHORISING = '授权中'
const GRANTED = '授权成功'
const REJECTED = '审核被拒'
const QR_STATES = [WAITING_QR, AUTHORISING]
const MANUAL_STEPS = ['重新发布', '重新提交账号密码', '人工处理']
const IMAGE_STATES = ['上架中', '交易中', '已出售']
const RECENT_GRANT_MS = 600_000

export const isWithdrawn = (l: Pick<Listing, 'withdrawnAt'>): boolean => !!l.withdrawnAt

/** 螃蟹 publishes from its own screenshots once the seller logged in to the game by QR code. */
export function isScreenshotPublish(l: Listing): boolean {
  return l.channelId === 'pangxie' && !l.externalId && !isWithdrawn(l) && l.auth?.kind === 'publish'
}

export function needsPlatformStep(l: Listing): boolean {
  if (isScreenshotPublish(l)) return true
  if (!l.externalId || isWithdrawn(l)) return false
  if (l.channelId === 'panzhi') return l.syncStatus === '待发布' && l.publishStep !== '平台处理中'
  if (l.channelId === 'pangxie') return l.syncStatus === '待审核'
  return false
}

/** a ≤ b for two times: as instants when both parse ("+08:00" against "Z"), else as text. */
export function notLater(a: string | undefined, b: string | undefined): boolean {
  const ta = Date.parse(a ?? ''),
    tb = Date.parse(b ?? '')
  if (Number.isFinite(ta) && Number.isFinite(tb)) return ta <= tb
  return (a ?? '') <= (b ?? '')
}

export function canStartAuth(l: Listing, now: number): boolean {
  if (!needsPlatformStep(l)) return false
  const status = l.auth?.status ?? ''
  if (isScreenshotPublish(l)) return QR_STATES.includes(status)
  const granted = status === GRANTED
  if (l.channelId === 'panzhi') return l.publishStep === '授权上号' && !granted
  if (typeof l.platformCanAuth === 'boolean') {
    const updated = Date.parse(l.auth?.updatedAt ?? '')
    const recent = Number.isFinite(updated) && now - updated < RECENT_GRANT_MS
    return l.platformCanAuth && !(granted && (notLater(l.lastSyncAt, l.auth?.updatedAt) || recent))
  }
  return !granted
}

export function authButtonLabel(l: Listing): string {
  return isScreenshotPublish(l) ? '去扫码' : '去授权'
}

/** The step the seller must take on 盼之's seller page, or null. */
export function manualPlatformStep(l: Listing): string | null {
  if (l.channelId !== 'panzhi' || !l.externalId || isWithdrawn(l) || l.syncStatus !== '待发布') return null
  return l.publishStep && MANUAL_STEPS.includes(l.publishStep) ? l.publishStep : null
}

/** 盼之's seller page of a product, under the platform's web address. */
export function sellerPageUrl(base: string, externalId: string): string {
  return `${base.replace(/\/+$/, '')}/account/sellerDetails?goodsNo=${encodeURIComponent(externalId)}`
}

export function isPublishQueryTimedOut(l: Listing): boolean {
  return !isWithdrawn(l) && l.publishWatch?.status === '查询超时'
}

export function isAwaitingPlatformReview(l: Listing): boolean {
  return !isWithdrawn(l) && !l.publishStep && l.syncStatus === '待审核'
}

export function qrSecondsLeft(auth: ListingAuth | null | undefined, now: number): number {
  if (auth?.status !== WAITING_QR) return 0
  const until = Date.parse(auth.qrExpiresAt ?? '')
  if (!Number.isFinite(until)) return 0
  return Math.max(0, Math.ceil((until - now) / 1000))
}

export function isQrExpired(auth: ListingAuth | null | undefined, now: number): boolean {
  return auth?.status === WAITING_QR && qrSecondsLeft(auth, now) === 0
}

/** 75 → "1:15". */
export function secondsText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds))
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`
}

export function expiredCodeMessage(channelId: string): string {
  return channelId === 'panzhi' ? '上号已经超时，请重新发起' : '二维码/验证码超时失效'
}

/** Whether the listing's images can be fetched from its platform, else why not. */
export function imageFetch(l: Listing): { ok: true } | { ok: false; reason: string } {
  if (!l.externalId) return { ok: false, reason: '未关联平台商品编号' }
  if (isWithdrawn(l)) return { ok: false, reason: '已下架，平台详情页不再展示上架图' }
  if (l.channelId !== 'pangxie' || !IMAGE_STATES.includes(l.syncStatus ?? ''))
    return { ok: false, reason: `平台状态为「${l.syncStatus || '未同步'}」，上架中后才有上架图` }
  return { ok: true }
}

type SaleOf = Pick<GameAccount, 'status' | 'saleListingId'>

/** After a sale every other store must take the account down. */
export function isPendingWithdrawal(l: Listing, a: SaleOf): boolean {
  return a.status === '出售中' && l.id !== a.saleListingId && !isWithdrawn(l) && l.reviewResult !== REJECTED
}

export function pendingWithdrawals(listings: readonly Listing[], a: SaleOf): Listing[] {
  return listings.filter((l) => isPendingWithdrawal(l, a))
}

/** The state on a listing's card. */
export function cardState(l: Listing): string {
  if (isWithdrawn(l)) return l.relistError ? '重新上架失败' : '已撤下'
  return l.syncStatus || l.reviewResult || '—'
}

export type CardTone = 'danger' | 'strong' | 'plain'
export function cardTone(state: string): CardTone {
  if (['推送失败', '审核被拒', '已删除', '重新上架失败'].includes(state)) return 'danger'
  if (['上架中', '审核通过', '交易中', '已出售'].includes(state)) return 'strong'
  return 'plain'
}

export function saleState(s: ListingSale): string {
  return s.canceledAt ? '已取消出售' : s.completedAt ? '已售出' : '出售中'
}

/** Sales that were not cancelled, over all listings. */
export function salesCount(listings: readonly Listing[]): number {
  return listings.filter((l) => l.sale && !l.sale.canceledAt).length
}

function newestFirst(a: Listing, b: Listing): number {
  const aFirst = notLater(a.createdAt, b.createdAt),
    bFirst = notLater(b.createdAt, a.createdAt)
  if (aFirst !== bFirst) return aFirst ? 1 : -1
  // made at the same time: the later id first, as the service orders them
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0
}

export function byNewest(listings: readonly Listing[]): Listing[] {
  return [...listings].sort(newestFirst)
}

/**
 * The list's platform states: one per platform, from its newest listing. Withdrawn: a failed
 * re-listing, else withdrawn; pending withdrawal: a failed withdrawal, else waiting for it;
 * rejected; else the platform state, approved when it has none.
 */
export function platformStates(listings: readonly Listing[], a: SaleOf): ChannelState[] {
  const newest = new Map<string, Listing>()
  for (const l of byNewest(listings)) if (!newest.has(l.channelId)) newest.set(l.channelId, l)
  const order = [...new Set(listings.map((l) => l.channelId))]
  return order.map((channelId) => {
    const l = newest.get(channelId)!
    const [state, reason] = isWithdrawn(l)
      ? l.relistError
        ? ['重新上架失败', l.relistError]
        : ['已撤下', l.withdrawReason ?? '']
      : isPendingWithdrawal(l, a)
        ? l.delistError
          ? ['下架失败', l.delistError]
          : ['待下架', '']
        : l.reviewResult === REJECTED
          ? [REJECTED, l.rejectReason ?? '']
          : [l.syncStatus || '审核通过', l.pushError || l.syncError || '']
    return {
      channelId,
      channelName: l.channelName,
      state,
      reason,
      platformPrice: l.platformPrice ?? '',
      listingPrice: l.listingPrice ?? '',
    }
  })
}

export interface StoreRow {
  key: string
  platform: string
  state: string
  listingPrice?: string
  platformPrice?: string
  views?: number
  favorites?: number
  code: string
}

/** "各店铺数据": per store the newest approved listing, by platform name. */
export function storeRows(listings: readonly Listing[]): StoreRow[] {
  const seen = new Map<string, Listing>()
  for (const l of byNewest(listings)) {
    const key = l.storeId || l.channelId
    if (l.reviewResult === '审核通过' && !seen.has(key)) seen.set(key, l)
  }
  return [...seen.entries()]
    .map(([key, l]) => ({
      key,
      platform: l.channelName || l.channelId,
      state: isWithdrawn(l) ? '已撤下' : l.syncStatus || '审核通过',
      listingPrice: l.listingPrice,
      platformPrice: l.platformPrice,
      views: l.platformViews,
      favorites: l.platformFavorites,
      code: l.externalCode || l.externalId || '—',
    }))
    .sort((x, y) => x.platform.localeCompare(y.platform, 'zh-CN'))
}

/** A web address the card may link to. */
export function isWebAddress(url: string | undefined): boolean {
  return !!url && /^https?:\/\//i.test(url)
}
