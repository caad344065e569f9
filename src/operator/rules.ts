// The rules both operator screens share: quotas (input, display, validation), prices in cents and
// basis points, plan labels and the authorization state of a tenant.
import type { Cycle, Edition, Entitlements, Plan, Tenant } from './types'

export const EDITIONS: readonly Edition[] = ['free', 'standard', 'professional', 'flagship']
export const EDITION_LABELS: Record<Edition, string> = { free: '免费版', standard: '标准版', professional: '专业版', flagship: '旗舰版' }
export const CYCLE_CAPTIONS: Record<Cycle, string> = { monthly: '月', quarterly: '季', half_yearly: '半年', annual: '年', free: '长期' }

export const UNLIMITED = -1
export const MAX_QUOTA = 1_000_000_000
export type QuotaField = 'employeeLimit' | 'accountLimit' | 'storageLimitMiB'
export const QUOTA_SCALE: Record<QuotaField, number> = { employeeLimit: 1, accountLimit: 1, storageLimitMiB: 1024 }

const grouped = (n: number) => n.toLocaleString('en-US')

/** What a typed custom quota stores: digits only, a positive safe integer within the maximum, times the scale; else 0. */
export function parseQuota(text: string, scale: number): number {
  const t = text.trim()
  if (!/^\d+$/.test(t)) return 0
  const n = Number(t)
  if (!Number.isSafeInteger(n) || n <= 0) return 0
  const stored = n * scale
  return stored <= MAX_QUOTA ? stored : 0
}

/** Whether a typed quota is above the maximum (it stores nothing; the field says so). */
export function quotaTooLarge(text: string, scale: number): boolean {
  const t = text.trim()
  return /^\d+$/.test(t) && Number(t) * scale > MAX_QUOTA
}

export function maxQuotaText(scale: number): string {
  return scale === 1 ? grouped(MAX_QUOTA) : `${grouped(Math.floor(MAX_QUOTA / scale))} GiB`
}

/** The validation message of a stored quota, or null. */
export function quotaError(value: unknown, scale: number): string | null {
  if (typeof value !== 'number' || Number.isNaN(value)) return '请设置额度'
  if (value === UNLIMITED) return null
  if (value <= 0 || !Number.isInteger(value) || value % scale !== 0) return '自定义额度必须为大于 0 的正整数'
  if (value > MAX_QUOTA) return `自定义额度不能超过 ${maxQuotaText(scale)}`
  return null
}

export function quotaDisplay(value: number, scale: number, unit: string): string {
  if (value === UNLIMITED) return '不限'
  return `${Math.round(value / scale).toLocaleString('zh-CN')} ${unit}`
}

export function entitlementErrors(e: Entitlements): Partial<Record<QuotaField, string>> {
  const out: Partial<Record<QuotaField, string>> = {}
  for (const f of Object.keys(QUOTA_SCALE) as QuotaField[]) {
    const m = quotaError(e[f], QUOTA_SCALE[f])
    if (m) out[f] = m
  }
  return out
}

/** floor((cents × bp + 5000) / 10000): half a cent goes up; null when unpriced. */
export function discountedCents(cents: number | null, basisPoints: number): number | null {
  if (cents === null) return null
  return Math.floor((cents * basisPoints + 5000) / 10000)
}

export function money(cents: number): string {
  return `¥${(cents / 100).toLocaleString('zh-CN', { maximumFractionDigits: 2 })}`
}

export function planPrice(p: Pick<Plan, 'priceCents' | 'discountBasisPoints'>): string {
  const d = discountedCents(p.priceCents, p.discountBasisPoints)
  return d === null ? '价格未配置' : money(d)
}

export const planLabel = (p: Plan) => `${p.name} · ${planPrice(p)}`

/** A plan id of the address: `free`, or a paid edition and a cycle. */
export function editionOfPlanId(id: unknown): Edition | null {
  if (id === 'free') return 'free'
  if (typeof id !== 'string') return null
  const m = /^(standard|professional|flagship)_(monthly|quarterly|half_yearly|annual)$/.exec(id)
  return m ? (m[1] as Edition) : null
}

/** Yuan typed in a price cell → cents (nearest), null when empty. */
export function yuanToCents(text: string): number | null {
  if (text.trim() === '') return null
  return Math.round(Number(text) * 100)
}

/** A discount as typed (0–10, 10 is the list price) → basis points; empty is no discount. */
export function discountToBasisPoints(text: string): number {
  if (text.trim() === '') return 10000
  return Math.round(Number(text) * 1000)
}

/** "折合 ¥{monthly} / 月" and the saving against the 1-month plan of the edition, for a longer plan. */
export function monthlyNote(plan: Plan, monthly: Plan | undefined): string | null {
  if (plan.months <= 1) return null
  const price = discountedCents(plan.priceCents, plan.discountBasisPoints)
  if (price === null) return null
  let note = `折合 ¥${Math.round(price / plan.months / 100).toLocaleString('zh-CN')} / 月`
  const base = monthly ? discountedCents(monthly.priceCents, monthly.discountBasisPoints) : null
  if (base !== null) {
    const saving = base * plan.months - price
    if (saving > 0) note += `，省 ${money(saving)}`
  }
  return note
}

export type AuthorizationState = 'valid' | 'expiring' | 'expired'
export const THIRTY_DAYS_MS = 2_592_000_000

/** From the expiry (SaaS, or the standalone software licence) and the clock. */
export function authorizationState(expiry: string, now: number): AuthorizationState {
  if (!expiry) return 'valid'
  const at = Date.parse(expiry)
  if (Number.isNaN(at)) return 'valid'
  const remaining = at - now
  if (remaining <= 0) return 'expired'
  return remaining <= THIRTY_DAYS_MS ? 'expiring' : 'valid'
}

export function tenantExpiry(t: Tenant): string {
  return t.subscription.authorizationType === 'standalone' ? t.subscription.softwareExpiresAt : t.subscription.expiresAt
}

export const tenantState = (t: Tenant, now: number) => authorizationState(tenantExpiry(t), now)

export function localTime(iso: string): string {
  const at = Date.parse(iso)
  if (!iso || Number.isNaN(at)) return ''
  return new Date(at).toLocaleString('zh-CN', { hour12: false })
}
