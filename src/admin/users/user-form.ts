// The user dialog's logic: which context an account is in, which roles it may pick there, what may be
// saved and the body that is sent. The dialog holds the state; everything here is pure.
import type { AccountKind, RoleOption, TenantOption, UserAccount, UserPayload } from '../types'
import { passwordLengthError } from './password'
import type { Workspace } from './user-list'

export interface UserForm {
  username: string
  displayName: string
  tenantId: string
  /** 同时启用平台身份 */
  platformIdentity: boolean
  kind: 'tenant_admin' | 'employee'
  /** One chosen role ('' none); an older account may still hold several until one is chosen. */
  roles: string[]
  tenantRoleId: string
  password: string
  enabled: boolean
}

export function emptyForm(user: UserAccount | null, workspace: Workspace, currentTenant: string): UserForm {
  return {
    username: user?.username ?? '',
    displayName: user?.displayName ?? '',
    tenantId: workspace === 'tenant' ? currentTenant : user ? (user.role === 'platform_user' ? user.tenantMembership?.tenantId ?? '' : user.tenantId) : '',
    platformIdentity: false,
    kind: user?.role === 'tenant_admin' ? 'tenant_admin' : 'employee',
    roles: [...(user?.roles ?? [])],
    tenantRoleId: user?.tenantMembership?.roleId ?? '',
    password: '',
    enabled: user?.enabled ?? true,
  }
}

/** In the platform workspace: an existing platform account, or a new one with the identity ticked or no company. */
export function isPlatformAccount(form: UserForm, user: UserAccount | null, workspace: Workspace): boolean {
  if (workspace !== 'platform') return false
  if (user) return user.role === 'platform_user'
  return form.platformIdentity || !form.tenantId
}

/** The context role options belong to: the platform's roles, a company's, or none (a company administrator). */
export function roleContext(form: UserForm, user: UserAccount | null, workspace: Workspace): string {
  if (workspace === 'tenant') return `tenant:${form.tenantId}`
  if (isPlatformAccount(form, user, workspace)) return 'platform'
  if (form.kind === 'tenant_admin') return 'none'
  return `tenant:${form.tenantId}`
}

export function contextTenant(context: string): string | null {
  return context.startsWith('tenant:') ? context.slice(7) : null
}

export function optionLabel(o: RoleOption): string {
  return o.enabled ? o.name : `${o.name}（已停用）`
}

export function optionSelectable(o: RoleOption): boolean {
  return o.enabled && o.canAssign
}

/** The companies the platform form offers: the current choice and those allowing the action. */
export function tenantChoices(tenants: TenantOption[], user: UserAccount | null, current: string): TenantOption[] {
  return tenants.filter((t) => {
    if (t.id === current) return true
    if (user?.role === 'platform_user') return t.canAssignMembership
    return t.canCreateAdmin || t.canCreateEmployee || t.canAssignMembership
  })
}

/** Changing the company: the company role goes, and a new company account takes the kind the company allows. */
export function changeTenant(form: UserForm, tenantId: string, tenants: TenantOption[], user: UserAccount | null): UserForm {
  const next = { ...form, tenantId, tenantRoleId: '' }
  if (!user) {
    const t = tenants.find((x) => x.id === tenantId)
    next.kind = t && !t.canCreateEmployee ? 'tenant_admin' : 'employee'
    if (next.kind === 'tenant_admin') next.roles = []
  }
  return next
}

export interface FormErrors {
  username?: string
  displayName?: string
  password?: string
}

export function formErrors(form: UserForm, user: UserAccount | null): FormErrors {
  const e: FormErrors = {}
  if (!form.username.trim()) e.username = '请输入登录账号'
  if (!form.displayName.trim()) e.displayName = '请输入姓名'
  if (!user && !form.password) e.password = '请输入登录密码'
  else if (form.password && passwordLengthError(form.password)) e.password = passwordLengthError(form.password)!
  return e
}

export interface SaveBlock {
  severalRoles: boolean
  missingTenantRole: boolean
}

export function saveBlock(form: UserForm, user: UserAccount | null, workspace: Workspace): SaveBlock {
  const platform = isPlatformAccount(form, user, workspace)
  return {
    severalRoles: form.roles.length > 1,
    missingTenantRole: platform && !!form.tenantId && !form.tenantRoleId,
  }
}

export function payload(
  form: UserForm,
  user: UserAccount | null,
  workspace: Workspace,
  mayManageMembership: boolean,
): UserPayload {
  const base: UserPayload = {
    username: form.username.trim(),
    displayName: form.displayName.trim(),
    enabled: form.enabled,
    roles: form.roles,
    ...(form.password ? { password: form.password } : {}),
  }
  if (workspace === 'tenant') return { ...base, role: 'employee', tenantId: form.tenantId }
  const platform = isPlatformAccount(form, user, workspace)
  const role: AccountKind = platform ? 'platform_user' : form.kind
  const out: UserPayload = {
    ...base,
    role: role as UserPayload['role'],
    tenantId: platform ? '' : form.tenantId,
    roles: !platform && form.kind === 'tenant_admin' ? [] : form.roles,
  }
  if (platform && mayManageMembership)
    out.tenantMembership = form.tenantId ? { tenantId: form.tenantId, roleId: form.tenantRoleId } : null
  return out
}
