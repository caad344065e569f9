// The subscription dialog's form: where it starts from a tenant, what a plan choice does to it, the
// payload it sends and the comparison of the entitlements in force with the edition's defaults.
import { QUOTA_SCALE, UNLIMITED } from '../rules'
import type { EditionEntitlements, Entitlements, Plan, SubscriptionInput, Tenant } from '../types'

export type Action = 'renew' | 'change' | 'apply'
export type Policy = '' | 'preserve' | 'defaults'

export interface SubscriptionForm {
  authorizationType: 'saas' | 'standalone'
  action: Action
  planId: string
  entitlementPolicy: Policy
  licensedVersion: string
  softwareExpiresAt: string
  maintenanceExpiresAt: string
}

export function initialForm(t: Tenant, plans: Plan[]): SubscriptionForm {
  const s = t.subscription
  return {
    authorizationType: s.authorizationType || 'saas',
    action: s.edition ? 'renew' : 'change',
    planId: plans.some((p) => p.id === s.planId) ? s.planId : 'standard_monthly',
    entitlementPolicy: '',
    licensedVersion: s.licensedVersion,
    softwareExpiresAt: s.softwareExpiresAt,
    maintenanceExpiresAt: s.maintenanceExpiresAt,
  }
}

/** Choosing a plan: the policy goes; the tenant's own edition renews, another one changes. */
export function choosePlan(form: SubscriptionForm, planId: string, t: Tenant, plans: Plan[]): SubscriptionForm {
  const plan = plans.find((p) => p.id === planId)
  return { ...form, planId, entitlementPolicy: '', action: plan && plan.edition === t.subscription.edition ? 'renew' : 'change' }
}

export const sameEdition = (form: SubscriptionForm, t: Tenant, plans: Plan[]) =>
  plans.find((p) => p.id === form.planId)?.edition === t.subscription.edition

/** The payload, or the message that stops the save. */
export function subscriptionPayload(form: SubscriptionForm): SubscriptionInput | { error: string } {
  if (form.authorizationType === 'standalone') {
    if (!form.licensedVersion.trim()) return { error: '请填写软件版本' }
    return {
      authorizationType: 'standalone',
      licensedVersion: form.licensedVersion.trim(),
      maintenanceExpiresAt: form.maintenanceExpiresAt || '',
      softwareExpiresAt: form.softwareExpiresAt || '',
    }
  }
  if (!form.planId) return { error: '请选择套餐' }
  if (form.action === 'renew') return { authorizationType: 'saas', action: 'renew', planId: form.planId }
  if (form.action === 'apply') return { authorizationType: 'saas', action: 'apply', planId: form.planId, entitlementPolicy: 'defaults' }
  if (!form.entitlementPolicy) return { error: '请确认保留当前权益或应用版本默认权益' }
  return { authorizationType: 'saas', action: 'change', planId: form.planId, entitlementPolicy: form.entitlementPolicy }
}

function shown(field: keyof Entitlements, value: number | boolean): string {
  if (typeof value === 'boolean') return value ? '开启' : '关闭'
  if (value === UNLIMITED) return '不限'
  if (field === 'storageLimitMiB') return `${(value / QUOTA_SCALE.storageLimitMiB).toLocaleString('zh-CN')} GiB`
  return value.toLocaleString('zh-CN')
}

const ROWS: { field: keyof Entitlements; label: string }[] = [
  { field: 'employeeLimit', label: '员工人数' },
  { field: 'accountLimit', label: '账号数量' },
  { field: 'storageLimitMiB', label: '截图存储容量' },
  { field: 'screenshots', label: '截图管理' },
  { field: 'listings', label: '渠道上架' },
  { field: 'publicProduct', label: '商品展示' },
]

export function comparisonRows(current: Entitlements, defaults: Entitlements) {
  return ROWS.map(({ field, label }) => ({
    label,
    current: shown(field, current[field]),
    defaults: field === 'publicProduct' ? `沿用当前（${shown(field, current[field])}）` : shown(field, defaults[field]),
  }))
}

export function defaultsOf(form: SubscriptionForm, plans: Plan[], editions: EditionEntitlements | null): Entitlements | null {
  const plan = plans.find((p) => p.id === form.planId)
  return plan && editions ? editions[plan.edition] : null
}
