// Service calls of the operator's console.
import { api, readItems, type RequestOptions } from '@/core/api'
import type { CatalogSection } from '@/admin/types'
import type {
  AccountResetResult,
  PlatformAccountList,
  DataBoundary,
  DeletedTenant,
  DeploymentOffer,
  Edition,
  EditionEntitlements,
  Entitlements,
  NewTenantInput,
  Plan,
  SubscriptionInput,
  Tenant,
} from './types'

const seg = (id: string) => encodeURIComponent(id)
const tenantPath = (id: string) => `/saas/tenants/${seg(id)}`

export function getEditionEntitlementsApi(options: RequestOptions = {}): Promise<EditionEntitlements> {
  return api.get<EditionEntitlements>('/saas/edition-entitlements', options)
}

export function saveEditionEntitlementsApi(edition: Edition, record: Entitlements, options: RequestOptions = {}): Promise<void> {
  return api.put<void>(`/saas/edition-entitlements/${seg(edition)}`, record, options)
}

export async function listPlansApi(options: RequestOptions = {}): Promise<Plan[]> {
  return readItems<Plan>(await api.get('/saas/plans', options))
}

export async function savePlansApi(items: Plan[], options: RequestOptions = {}): Promise<Plan[]> {
  return readItems<Plan>(await api.put('/saas/plans', { items }, options))
}

export function getDeploymentOfferApi(options: RequestOptions = {}): Promise<DeploymentOffer> {
  return api.get<DeploymentOffer>('/saas/deployment-offer', options)
}

export function saveDeploymentOfferApi(offer: DeploymentOffer, options: RequestOptions = {}): Promise<DeploymentOffer> {
  return api.put<DeploymentOffer>('/saas/deployment-offer', offer, options)
}

export function getDataBoundaryApi(options: RequestOptions = {}): Promise<DataBoundary> {
  return api.get<DataBoundary>('/saas/data-boundary', options)
}

export function saveDataBoundaryApi(texts: DataBoundary, options: RequestOptions = {}): Promise<DataBoundary> {
  return api.put<DataBoundary>('/saas/data-boundary', texts, options)
}

export async function listTenantsApi(options: RequestOptions = {}): Promise<Tenant[]> {
  return readItems<Tenant>(await api.get('/saas/tenants', options))
}

export async function listDeletedTenantsApi(options: RequestOptions = {}): Promise<DeletedTenant[]> {
  return readItems<DeletedTenant>(await api.get('/saas/tenants/deleted', options))
}

export function createTenantApi(input: NewTenantInput, options: RequestOptions = {}): Promise<Tenant> {
  return api.postSealed<Tenant>('/saas/tenants', input, options)
}

export function updateTenantApi(
  id: string,
  changes: { name: string; enabled: boolean; customerService: boolean },
  options: RequestOptions = {},
): Promise<Tenant> {
  return api.patchSealed<Tenant>(tenantPath(id), changes, options)
}

export function deleteTenantApi(id: string, confirmation: { confirmName: string; password: string }, options: RequestOptions = {}) {
  return api.postSealed<void>(`${tenantPath(id)}/delete`, confirmation, options)
}

export function purgeTenantApi(id: string, confirmation: { confirmName: string; password: string }, options: RequestOptions = {}) {
  return api.postSealed<void>(`${tenantPath(id)}/purge`, confirmation, options)
}

export function setTenantSubscriptionApi(id: string, input: SubscriptionInput, options: RequestOptions = {}): Promise<void> {
  return api.post<void>(`${tenantPath(id)}/subscription`, input, options)
}

export function setTenantEntitlementsApi(id: string, record: Entitlements, options: RequestOptions = {}): Promise<void> {
  return api.put<void>(`${tenantPath(id)}/entitlements`, record, options)
}

export async function getTenantPermissionCatalogApi(options: RequestOptions = {}): Promise<CatalogSection[]> {
  const a = await api.get<{ catalog?: CatalogSection[] }>('/saas/tenant-permissions', options)
  return a.catalog ?? []
}

export function setTenantPermissionsApi(id: string, permissions: string[], options: RequestOptions = {}): Promise<void> {
  return api.put<void>(`${tenantPath(id)}/permissions`, { permissions }, options)
}

/** Every tenant's game accounts, paged on the service, with the filters' choices. */
export function listPlatformAccountsApi(params: Record<string, string | number>, options: RequestOptions = {}): Promise<PlatformAccountList> {
  return api.get('/saas/platform-accounts', { ...options, params })
}

export function resetPlatformAccountApi(tenantId: string, id: string, clearTasks: boolean): Promise<AccountResetResult> {
  return api.post(`/saas/platform-accounts/${encodeURIComponent(tenantId)}/${encodeURIComponent(id)}/actions/reset`, { clearTasks })
}
