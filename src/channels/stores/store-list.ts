// What the store list shows: groups per channel, and each card's status and facts.
import type { StatusTone } from '@/core/components'
import type { Platform, Store } from '../types'

/** `storeName`, else `notes`, else the platform's name. */
export const storeDisplayName = (s: Pick<Store, 'storeName' | 'notes' | 'channelName'>): string =>
  s.storeName || s.notes || s.channelName
/** How messages about one store name it. */
export const storeMessageName = (s: Pick<Store, 'notes' | 'channelName'>): string => s.notes || s.channelName

export interface StoreGroup {
  code: string
  name: string
  iconUrl: string
  stores: Store[]
}

/** One group per enabled channel in the channel list's order, then one per other code among the stores; no empty group. */
export function groupStores(channels: readonly Platform[], stores: readonly Store[]): StoreGroup[] {
  const groups: StoreGroup[] = []
  const byCode = new Map<string, StoreGroup>()
  for (const c of channels) {
    const code = c.code ?? c.id
    if (c.enabled === false || byCode.has(code)) continue
    const g = { code, name: c.name, iconUrl: c.iconUrl ?? '', stores: [] }
    byCode.set(code, g)
    groups.push(g)
  }
  for (const s of stores) {
    let g = byCode.get(s.channelCode)
    if (!g) {
      g = { code: s.channelCode, name: s.channelName, iconUrl: s.iconUrl, stores: [] }
      byCode.set(s.channelCode, g)
      groups.push(g)
    }
    g.stores.push(s)
  }
  return groups.filter((g) => g.stores.length > 0)
}

export const storeActive = (s: Store): boolean => s.enabled && s.channelEnabled

export function storeStatus(s: Store): { tone: StatusTone; text: string } {
  const suffix = s.channelEnabled ? '' : ' · 平台已停用'
  if (!storeActive(s)) return { tone: 'info', text: '已停用' + suffix }
  switch (s.connectionStatus) {
    case 'connecting':
      return { tone: 'warning', text: '登录中' }
    case 'expired':
      return { tone: 'danger', text: '登录已失效' }
    case 'verified':
      return { tone: 'success', text: '已登录' }
    default:
      return { tone: 'warning', text: '未登录' }
  }
}

/** "报价 ×100%", "报价 ×110% +5.00", or "未设置分发". */
export function priceLine(s: Store): string {
  const d = s.distribution
  if (!d) return '未设置分发'
  const markup = Number(d.markup)
  if (!markup) return `报价 ×${d.ratio}%`
  return `报价 ×${d.ratio}% ${markup > 0 ? '+' : ''}${d.markup}`
}

export function storeFacts(s: Store, formatTime: (iso: string) => string): string[] {
  const facts = [priceLine(s)]
  if (s.distribution?.renovateEnabled) facts.push(`每 ${s.distribution.renovateAfterDays} 天翻新`)
  facts.push(`平台身份 ${s.externalUserId || '尚未登录'}`)
  facts.push(`登录账号 ${s.loginAccountMasked || '未保存'}${s.credentialBound ? ' · 已保存密码' : ''}`)
  facts.push(`更新于 ${formatTime(s.updatedAt)}`)
  return facts
}

export const needsSignIn = (s: Store): boolean =>
  s.enabled && (s.connectionStatus === 'unverified' || s.connectionStatus === 'expired')

/** "2026-12-21 09:05", in local time. */
export function localDateTime(iso: string): string {
  const t = new Date(iso)
  if (Number.isNaN(t.getTime())) return iso
  const p = (n: number) => String(n).padStart(2, '0')
  return `${t.getFullYear()}-${p(t.getMonth() + 1)}-${p(t.getDate())} ${p(t.getHours())}:${p(t.getMinutes())}`
}
