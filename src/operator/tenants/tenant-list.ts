// The tenant list's client-side rules: filters, the focus on one tenant, the summary and the cells.
import { EDITION_LABELS, localTime, tenantExpiry, tenantState, type AuthorizationState } from '../rules'
import type { Tenant } from '../types'

export interface TenantFilters {
  keyword?: string
  status?: string // 'enabled' | 'disabled'
  authorization?: string // AuthorizationState
}

export function filterTenants(rows: Tenant[], f: TenantFilters, now: number, focusId = ''): Tenant[] {
  const visible = rows.filter((t) => !t.isSuperAdmin)
  if (focusId) return visible.filter((t) => t.id === focusId)
  const keyword = (f.keyword ?? '').trim().toLowerCase()
  return visible.filter((t) => {
    if (keyword && !`${t.name} ${t.code}`.toLowerCase().includes(keyword)) return false
    if (f.status === 'enabled' && !t.enabled) return false
    if (f.status === 'disabled' && t.enabled) return false
    if (f.authorization && tenantState(t, now) !== f.authorization) return false
    return true
  })
}

export function tenantSummary(rows: Tenant[], now: number) {
  const shown = rows.filter((t) => !t.isSuperAdmin)
  const states = shown.map((t) => tenantState(t, now))
  return {
    total: shown.length,
    enabled: shown.filter((t) => t.enabled).length,
    expiring: states.filter((s) => s === 'expiring').length,
    expired: states.filter((s) => s === 'expired').length,
  }
}

/** "套餐 / 到期时间": the plan line, the expiry line and the badge (none when valid). */
export function planCell(t: Tenant, now: number): { plan: string; expiry: string; badge: '已到期' | '即将到期' | null } {
  const s = t.subscription
  const plan = s.authorizationType === 'standalone' ? '独立部署' : s.edition ? s.planName || EDITION_LABELS[s.edition] : '未关联版本'
  const expiry = localTime(tenantExpiry(t)) || '长期有效'
  const state: AuthorizationState = tenantState(t, now)
  return { plan, expiry, badge: state === 'expired' ? '已到期' : state === 'expiring' ? '即将到期' : null }
}

/** "待配置权限": a tenant with an empty permission list; one without the field holds everything. */
export const awaitsPermissions = (t: Tenant) => Array.isArray(t.permissions) && t.permissions.length === 0

/** The authorization summary atop the subscription and entitlement dialogs. */
export function authorizationSummary(t: Tenant, now: number): { label: string; value: string }[] {
  const s = t.subscription
  const expiry = tenantExpiry(t)
  const rows = [
    { label: '当前版本', value: s.edition ? EDITION_LABELS[s.edition] : '未关联版本' },
    { label: '授权类型', value: s.authorizationType === 'standalone' ? '独立部署' : 'SaaS' },
    { label: '有效期', value: localTime(expiry) || '长期有效' },
    { label: '授权状态', value: !t.enabled ? '已停用' : tenantState(t, now) === 'expired' ? '已到期' : '有效' },
  ]
  if (s.authorizationType === 'standalone') {
    rows.push({ label: '已获授权的软件版本', value: s.licensedVersion || '未记录' })
    const day = s.maintenanceExpiresAt ? new Date(s.maintenanceExpiresAt).toLocaleDateString('zh-CN') : ''
    rows.push({ label: '更新维护到期日', value: day || '未记录' })
  }
  return rows
}

/** The delete dialog's name check: surrounding blanks do not count, one differing character does. */
export const nameConfirmed = (typed: string, name: string) => typed.trim() === name

/** The first login account: 4–32 characters, a Latin letter first, then letters, digits, ".", "_" or "-". */
export function loginUsernameError(text: string): string | null {
  const t = text.trim()
  if (!t) return '请输入登录账号'
  return /^[A-Za-z][A-Za-z0-9._-]{3,31}$/.test(t) ? null : '账号需为 4–32 位，字母开头，可含字母、数字和 . _ -'
}

/** 8 to 72 UTF-8 bytes. */
export function passwordError(text: string): string | null {
  if (!text) return '请输入登录密码'
  const n = new TextEncoder().encode(text).length
  return n >= 8 && n <= 72 ? null : '密码需为 8–72 字节'
}

export { withoutBasicAbilities } from '@/admin'
