// Service calls of the administration screens.
import { api, readItems, type RequestOptions } from '@/core/api'
import type { Department, Employee, EmployeeInput, PlatformRole, PlatformRoles, Policies, RolePermissions, TenantRole, TenantRoleInput } from './types'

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
