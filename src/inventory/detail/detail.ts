// The account detail's logic apart from its screens: the numbered load, the header's title,
// figures and actions, the texts of a listing card, and the public product's text.
import { formatDateTime } from '@/core/format'
import type { GameAccount, Listing, ListingFailure, ListingSale, PublicProduct } from '../types'
import { isPendingWithdrawal } from '../listings/rules'

/**
 * Loads for a dialog that may change its account or close meanwhile: an answer counts only when
 * no newer load or invalidation happened and the dialog still shows that account.
 */
export function createDetailLoad<T>(fetch: (id: string) => Promise<T>) {
  let seq = 0
  return {
    async load(id: string, stillShows: (id: string) => boolean): Promise<T | undefined> {
      const mine = ++seq
      try {
        const answer = await fetch(id)
        return mine === seq && stillShows(id) ? answer : undefined
      } catch {
        // the client's notice told the user; the dialog keeps what it showed
        return undefined
      }
    },
    /** Drops every answer still on its way (the dialog closed or moved to another account). */
    invalidate(): void {
      seq++
    },
  }
}

export const money = (v: string | undefined | null): string => (v ? `¥${v}` : '—')

export function accountClass(a: Pick<GameAccount, 'accountTypeName' | 'serverName'>): string {
  return [a.accountTypeName, a.serverName].filter(Boolean).join(' · ')
}

export function detailTitle(a: GameAccount, gameName: string): string {
  if (a.productTitle?.trim()) return a.productTitle
  const cls = accountClass(a)
  if (gameName) return cls ? `${gameName} ${cls}` : gameName
  return '账号详情'
}

const isNumber = (v: string | undefined) => !!v && v.trim() !== '' && Number.isFinite(Number(v))

export interface Figure {
  label: string
  value: string
}

/** "回收价", "报价", "预估毛利", "入库时间" as the viewer and the game's field settings allow. */
export function headerFigures(a: GameAccount, o: { mayViewCost: boolean; shows: (field: string) => boolean }): Figure[] {
  const out: Figure[] = []
  const cost = o.mayViewCost && o.shows('costPrice')
  const price = o.shows('sellingPrice')
  if (cost) out.push({ label: '回收价', value: money(a.costPrice) })
  if (price) out.push({ label: '报价', value: money(a.sellingPrice) })
  if (cost && price) {
    const profit = isNumber(a.sellingPrice) && isNumber(a.costPrice) ? (Number(a.sellingPrice) - Number(a.costPrice)).toFixed(2) : ''
    out.push({ label: '预估毛利', value: money(profit) })
  }
  out.push({ label: '入库时间', value: a.stockedAt ? formatDateTime(a.stockedAt) : '未入库' })
  return out
}

export interface HeaderAction {
  key: 'sell' | 'sale-cancel' | 'sale-update' | 'sale-complete'
  label: string
  disabled?: boolean
  tip?: string
}
export interface MoreAction {
  key: 'mark-problem' | 'restore' | 'void'
  label: string
  destructive?: boolean
}

/** The sale of the listing the account is being (or was) sold through. */
export function currentSale(a: GameAccount, listings: readonly Listing[]): ListingSale | null {
  if (!a.saleListingId) return null
  return listings.find((l) => l.id === a.saleListingId)?.sale ?? null
}

export function headerActions(a: GameAccount, listings: readonly Listing[], can: (key: string) => boolean): HeaderAction[] {
  const out: HeaderAction[] = []
  if (!can('account.sell')) return out
  if (a.status === '已上架' && a.accountStatus === '正常') out.push({ key: 'sell', label: '转为售中' })
  if (!currentSale(a, listings)) return out
  const selling = a.status === '出售中'
  if (selling) out.push({ key: 'sale-cancel', label: '取消出售' })
  out.push({ key: 'sale-update', label: '修改订单' })
  if (selling) {
    const pending = listings.some((l) => isPendingWithdrawal(l, a))
    out.push({
      key: 'sale-complete',
      label: '确认已售出',
      disabled: pending,
      tip: pending ? '请先在店铺上架里重试自动下架' : undefined,
    })
  }
  return out
}

export function moreActions(a: GameAccount, can: (key: string) => boolean): MoreAction[] {
  const out: MoreAction[] = []
  if (can('account.mark-problem') && a.accountStatus === '正常') out.push({ key: 'mark-problem', label: '标记问题号' })
  if (can('account.restore') && a.accountStatus === '问题号') out.push({ key: 'restore', label: '恢复正常' })
  if (can('account.void') && a.accountStatus !== '作废号') out.push({ key: 'void', label: '作废账号', destructive: true })
  return out
}

/** "状态与时间". */
export function statusTimes(a: GameAccount): Figure[] {
  const out: Figure[] = []
  if (a.accountStatus === '问题号' && a.problemReason) out.push({ label: '问题原因', value: a.problemReason })
  if (a.accountStatus === '作废号' && a.voidReason) out.push({ label: '作废原因', value: a.voidReason })
  out.push({ label: '入库时间', value: a.stockedAt ? formatDateTime(a.stockedAt) : '未入库' })
  out.push({ label: '创建时间', value: formatDateTime(a.createdAt) || '—' })
  out.push({ label: '更新时间', value: formatDateTime(a.updatedAt) || '—' })
  return out
}

const at = (t: string | undefined) => formatDateTime(t)

/** The facts of a card, each only when present. */
export function cardFacts(l: Listing): string[] {
  const out: string[] = []
  if (l.listingPrice) out.push(`报价 ${money(l.listingPrice)}`)
  if (l.platformPrice) out.push(`平台售价 ${money(l.platformPrice)}`)
  out.push(`商品编号 ${l.externalId || '—'}`)
  if (l.externalCode) out.push(`编码 ${l.externalCode}`)
  if (l.submittedAt) out.push(`推送 ${at(l.submittedAt)}`)
  if (l.listedAt) out.push(`上架 ${at(l.listedAt)}`)
  if (l.renovatedAt) out.push(`翻新 ${at(l.renovatedAt)}`)
  if (l.lastSyncAt) out.push(`同步 ${at(l.lastSyncAt)}`)
  if (l.withdrawnAt) out.push(`撤下 ${at(l.withdrawnAt)}${l.withdrawReason ? ` · ${l.withdrawReason}` : ''}`)
  return out
}

/** The sale's lines of a card. */
export function saleLines(s: ListingSale): string[] {
  const out: string[] = []
  let head = ''
  if (s.salePrice) {
    head = `${s.priceStatus === '待确认' ? '平台标价' : '出售价'} ¥${s.salePrice} · 订单号 ${s.orderNo || '—'} · ${s.installment ? '分期' : '不分期'} · `
  }
  out.push(`${head}转为售中 ${at(s.soldAt) || '—'}`)
  const fees: string[] = []
  if (s.platformFee) fees.push(`平台佣金 ¥${s.platformFee}`)
  if (s.consignmentFee) fees.push(`代售费 ¥${s.consignmentFee}`)
  if (s.insured) fees.push(`包赔${s.insuranceFee ? ` ¥${s.insuranceFee}` : ''} ${s.insurancePayer ? `${s.insurancePayer}承担` : '承担方待确认'}`)
  if (fees.length) out.push(`交易费用：${fees.join(' · ')}`)
  if (s.orderNotes) out.push(`订单备注：${s.orderNotes}`)
  if (s.completedAt) out.push(`成交时间：${at(s.completedAt)}`)
  for (const r of s.refunds ?? [])
    out.push(`${r.returned ? '退款退号' : '退款'} ¥${r.amount ?? ''}${r.reason ? ` · ${r.reason}` : ''}${r.refundedAt ? ` · ${at(r.refundedAt)}` : ''}`)
  if (s.canceledAt) out.push(`取消出售：${at(s.canceledAt)}${s.cancelReason ? ` · ${s.cancelReason}` : ''}`)
  return out
}

/** The attempts of a failure, newest first. */
export function failureAttempts(f: ListingFailure | null | undefined): ListingFailure[] {
  if (!f) return []
  const { history, ...last } = f
  return [last, ...(history ?? [])].sort((a, b) => (b.attempt ?? 0) - (a.attempt ?? 0))
}

export function attemptRequest(a: ListingFailure): string {
  return `${a.request ?? ''}${typeof a.httpStatus === 'number' ? ` · HTTP ${a.httpStatus}` : ' · 未收到平台响应'}`
}

/** The answer of fetching a listing's images, as its notice. */
export function syncImagesNotice(r: { total?: number; saved?: number; failed?: number; message?: string }): {
  tone: 'success' | 'warning'
  text: string
  reload: boolean
} {
  const total = r.total ?? 0,
    saved = r.saved ?? 0,
    failed = r.failed ?? 0
  if (total === 0) return { tone: 'warning', text: '平台暂无上架图，商品上架后平台截图完成才会生成', reload: false }
  if (failed > 0) return { tone: 'warning', text: `新保存 ${saved} 张，${failed} 张下载失败${r.message ? `：${r.message}` : ''}`, reload: saved > 0 }
  return { tone: 'success', text: saved > 0 ? `已同步 ${saved} 张上架图` : '上架图已是最新', reload: saved > 0 }
}

/** The answer of re-querying a publish result, as its notice. */
export function recheckNotice(l: Listing): { tone: 'success' | 'warning'; text: string } {
  if (l.publishWatch?.status === '查询中') return { tone: 'success', text: '平台仍在处理中，已重新开始自动查询' }
  if (l.publishWatch?.status === '查询超时') return { tone: 'warning', text: '平台仍在处理中，请稍后再查' }
  return { tone: 'success', text: `平台状态：${l.publishStep || l.syncStatus || ''}` }
}

function valueText(v: unknown): string {
  if (Array.isArray(v)) return v.length ? v.map(String).join('、') : '无选项'
  if (v === true) return '是'
  if (v === false) return '否'
  return v === null || v === undefined ? '' : String(v)
}

/** The copy-ready text of the public product. */
export function publicText(p: PublicProduct): string {
  const lines = [p.productTitle ?? '', p.productDescription ?? '']
  for (const a of p.attributes ?? []) lines.push(`${a.label}：${valueText(a.displayValue)}${a.unit ?? ''}`)
  return lines.filter((l) => l.trim() !== '').join('\n')
}

/** A value of the data sources' grid or change log. */
export function sourceValue(field: string, v: unknown): string {
  if (v === null || v === undefined || v === '') return '未知'
  if (field === 'acquiredAt' || field === '真实入库时间') return formatDateTime(v) || '未知'
  return String(v)
}
