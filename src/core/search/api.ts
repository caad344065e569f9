import { api, type RequestOptions } from '@/core/api'

/** GET /search in a company's workspace: `groups`. */
export function searchTenantApi(q: string, options: RequestOptions = {}): Promise<unknown> {
  return api.get('/search', { ...options, params: { q } })
}

/** GET /saas/search for the operator: `tenants`, `accounts`, `plans`. */
export function searchPlatformApi(q: string, options: RequestOptions = {}): Promise<unknown> {
  return api.get('/saas/search', { ...options, params: { q } })
}
