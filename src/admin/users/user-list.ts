// The user list's rules: role captions, the company column, the client-side filters and the row actions.
import type { RoleOption, TenantOption, UserAccount } from '../types'

export type Workspace = 'platform' | 'tenant'

export interface UserFilters {
  keyword: string
  /** '' any; NO_TENANT for accounts without a company; else a company id. */
  tenant: string
  role: string
  status: '' | 'enabled' | 'disabled'
}

export const NO_TENANT = '__none'

export function roleCaptions(u: UserAccount, options: RoleOption[], workspace: Workspace): string[] {
  let out: string[]
  if (u.roleNames?.length) out = [...u.roleNames]
  else if (u.role === 'super_admin') out = ['超级管理员']
  else if (u.role === 'tenant_admin') out = ['管理员']
  else if (u.roles.length) out = u.roles.map((id) => options.find((o) => o.id === id)?.name ?? '未知角色')
  else out = ['未分配角色']
  if (workspace === 'platform' && u.tenantMembership)
    out.push(`租户角色：${u.tenantRoleName || u.tenantMembership.roleId}`)
  return out
}

export function membershipTenant(u: UserAccount): string {
  return u.tenantMembership?.tenantId || u.tenantId
}

export function tenantCaption(u: UserAccount, tenants: TenantOption[]): string {
  if (u.tenantName) return u.tenantName
  const id = u.tenantMembership?.tenantId
  return (id && tenants.find((t) => t.id === id)?.name) || '无所属租户'
}

export function filterUsers(
  users: UserAccount[],
  f: UserFilters,
  caption: (u: UserAccount) => string[],
): UserAccount[] {
  const word = f.keyword.trim().toLowerCase()
  return users.filter((u) => {
    if (word && !`${u.username} ${u.displayName}`.toLowerCase().includes(word)) return false
    if (f.tenant === NO_TENANT && membershipTenant(u)) return false
    if (f.tenant && f.tenant !== NO_TENANT && membershipTenant(u) !== f.tenant) return false
    if (f.role && !caption(u).includes(f.role)) return false
    if (f.status === 'enabled' && !u.enabled) return false
    if (f.status === 'disabled' && u.enabled) return false
    return true
  })
}

export function summary(users: UserAccount[]): { total: number; enabled: number; disabled: number } {
  const enabled = users.filter((u) => u.enabled).length
  return { total: users.length, enabled, disabled: users.length - enabled }
}

export interface RowActions {
  edit: boolean
  reset: boolean
  /** The text shown when neither action is offered. */
  note: string
}

export function rowActions(u: UserAccount, manage: boolean, workspace: Workspace): RowActions {
  const edit = manage && u.canEdit && u.role !== 'super_admin' && (workspace === 'platform' || u.role === 'employee')
  const reset = u.canResetPassword
  return { edit, reset, note: edit || reset ? '' : u.role === 'super_admin' ? '个人设置维护' : '只读' }
}
