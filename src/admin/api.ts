// Service calls of the administration screens.
import { api, readItems, type RequestOptions } from '@/core/api'
import type {
  AccountSettings, ApiKey, ApiKeyInput, ApiScope, Company, Department, Employee, EmployeeInput, LoginDevice, PlatformRole,
  PlatformRoles, Policies, Profile, RoleOption, RolePermissions, TenantRole, TenantRoleInput, UserAccount, UserList, UserPayload,
} from './types'

const seg = (id: string) => encodeURIComponent(id)
const rolePath = (id: string) => `/role-permissions/roles/${seg(id)}`

export async function getRolePermissionsApi(options: RequestOptions = {}): Promise<RolePermissions> {
  const a = await api.get<Partial<RolePermissions>>('/role-permissions', options)
  return { catalog: a.catalog ?? [], policies: a.policies ?? {}, roles: a.roles ?? [] }
}

/** Sends the whole map, every role; answers the map as stored. */
export async function saveRolePoliciesApi(policies: Policies, options: RequestOptions = {}): Promise<Policies> {
  const a = await api.put<{ policies?: Policies }>('/role-permissions', { policies }, options)
  return a.policies ?? {}
}

export function createTenantRoleApi(input: TenantRoleInput, options: RequestOptions = {}): Promise<TenantRole> {
  return api.post<TenantRole>('/role-permissions/roles', input, options)
}

export function updateTenantRoleApi(
  id: string,
  changes: TenantRoleInput | { enabled: boolean },
  options: RequestOptions = {},
): Promise<TenantRole> {
  return api.patch<TenantRole>(rolePath(id), changes, options)
}

export function deleteTenantRoleApi(id: string, options: RequestOptions = {}): Promise<void> {
  return api.delete<void>(rolePath(id), options)
}

/** The complete list of custom role ids in their new order; answers the roles. */
export async function reorderTenantRolesApi(order: string[], options: RequestOptions = {}): Promise<TenantRole[]> {
  const a = await api.put<{ roles?: TenantRole[] }>('/role-permissions/order', { order }, options)
  return a.roles ?? []
}

export async function listPlatformRolesApi(options: RequestOptions = {}): Promise<PlatformRoles> {
  const a = await api.get<Partial<PlatformRoles>>('/saas/platform-roles', options)
  return { catalog: a.catalog ?? [], canCreate: a.canCreate === true, items: a.items ?? [] }
}

export function createPlatformRoleApi(input: { name: string; enabled: boolean }, options: RequestOptions = {}): Promise<PlatformRole> {
  return api.post<PlatformRole>('/saas/platform-roles', { ...input, permissions: [] }, options)
}

export function updatePlatformRoleApi(
  id: string,
  changes: { name: string; enabled: boolean } | { permissions: string[] },
  options: RequestOptions = {},
): Promise<PlatformRole> {
  return api.patch<PlatformRole>(`/saas/platform-roles/${seg(id)}`, changes, options)
}

export async function listDepartmentsApi(options: RequestOptions = {}): Promise<Department[]> {
  return readItems<Department>(await api.get('/departments', options))
}

export async function listEmployeesApi(options: RequestOptions = {}): Promise<Employee[]> {
  return readItems<Employee>(await api.get('/employees', options))
}

export function saveDepartmentApi(
  id: string | null,
  input: { name: string; parentId: string; enabled: boolean },
  options: RequestOptions = {},
): Promise<Department> {
  return id ? api.patch<Department>(`/departments/${seg(id)}`, input, options) : api.post<Department>('/departments', input, options)
}

/** Sealed: the body may carry a password. */
export function saveEmployeeApi(id: string | null, input: EmployeeInput, options: RequestOptions = {}): Promise<Employee> {
  return id ? api.patchSealed<Employee>(`/employees/${seg(id)}`, input, options) : api.postSealed<Employee>('/employees', input, options)
}

const userPath = (u: Pick<UserAccount, 'id' | 'userKey'>) => `/saas/users/${seg(u.userKey || u.id)}`

export async function listUsersApi(options: RequestOptions = {}): Promise<UserList> {
  const a = await api.get<Partial<UserList>>('/saas/users', options)
  return { items: a.items ?? [], tenantOptions: a.tenantOptions ?? [], canCreate: a.canCreate === true }
}

/** The roles a user may be given: the company's with `tenantId`, the platform's without. */
export async function listUserRoleOptionsApi(tenantId: string | null, options: RequestOptions = {}): Promise<RoleOption[]> {
  return readItems<RoleOption>(await api.get('/saas/users/role-options', { ...options, params: tenantId ? { tenantId } : {} }))
}

/** Sealed: the bodies may carry a password. */
export function createUserApi(input: UserPayload, options: RequestOptions = {}): Promise<UserAccount> {
  return api.postSealed<UserAccount>('/saas/users', input, options)
}

export function updateUserApi(
  user: Pick<UserAccount, 'id' | 'userKey'>,
  input: Omit<UserPayload, 'role' | 'tenantId'>,
  options: RequestOptions = {},
): Promise<UserAccount> {
  return api.patchSealed<UserAccount>(userPath(user), input, options)
}

export function resetUserPasswordApi(user: Pick<UserAccount, 'id' | 'userKey'>, password: string, options: RequestOptions = {}): Promise<void> {
  return api.postSealed<void>(`${userPath(user)}/password`, { password }, options)
}

export function getCompanyApi(options: RequestOptions = {}): Promise<Company> {
  return api.get<Company>('/company', options)
}

export function saveCompanyApi(company: Company, options: RequestOptions = {}): Promise<Company> {
  return api.put<Company>('/company', company, options)
}

export function getAccountSettingsApi(options: RequestOptions = {}): Promise<AccountSettings> {
  return api.get<AccountSettings>('/company/account-settings', options)
}

export function saveAccountSettingsApi(settings: AccountSettings, options: RequestOptions = {}): Promise<AccountSettings> {
  return api.put<AccountSettings>('/company/account-settings', settings, options)
}

export function getProfileApi(options: RequestOptions = {}): Promise<Profile> {
  return api.get<Profile>('/auth/profile', options)
}

export function saveProfileApi(input: Pick<Profile, 'displayName' | 'email' | 'phone'>, options: RequestOptions = {}): Promise<Profile> {
  return api.put<Profile>('/auth/profile', input, options)
}

/** A built-in avatar id or an image as a data address. */
export function saveAvatarApi(data: string, options: RequestOptions = {}): Promise<Profile> {
  return api.put<Profile>('/auth/avatar', { data }, options)
}

export function removeAvatarApi(options: RequestOptions = {}): Promise<Profile> {
  return api.delete<Profile>('/auth/avatar', options)
}

/** Sealed; every sign-in of the user ends, this one too. */
export function changePasswordApi(currentPassword: string, newPassword: string, options: RequestOptions = {}): Promise<void> {
  return api.postSealed<void>('/auth/password', { currentPassword, newPassword }, options)
}

export async function listDevicesApi(options: RequestOptions = {}): Promise<LoginDevice[]> {
  return readItems<LoginDevice>(await api.get('/auth/devices', options))
}

export async function listApiKeysApi(options: RequestOptions = {}): Promise<{ items: ApiKey[]; scopes: ApiScope[] }> {
  const a = await api.get<{ items?: ApiKey[]; scopes?: ApiScope[] }>('/saas/api-keys', options)
  return { items: a.items ?? [], scopes: a.scopes ?? [] }
}

/** Answers the key with its full text in `token`, the only time it is ever sent. */
export function createApiKeyApi(input: ApiKeyInput, options: RequestOptions = {}): Promise<ApiKey & { token: string }> {
  return api.post<ApiKey & { token: string }>('/saas/api-keys', input, options)
}

export function updateApiKeyApi(id: string, changes: ApiKeyInput | { enabled: boolean }, options: RequestOptions = {}): Promise<ApiKey> {
  return api.patch<ApiKey>(`/saas/api-keys/${seg(id)}`, changes, options)
}

export function deleteApiKeyApi(id: string, options: RequestOptions = {}): Promise<void> {
  return api.delete<void>(`/saas/api-keys/${seg(id)}`, options)
}
