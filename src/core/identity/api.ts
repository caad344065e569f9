import { api, showApiError, type RequestOptions } from '../api'
import { parseIdentity } from './validate'
import type { Identity, WorkspaceItem } from './types'

/** GET /auth/me, checked field by field; a rejected answer is reported unless the call asked for silence. */
export async function getIdentityApi(options: RequestOptions = {}): Promise<Identity> {
  const data = await api.get<unknown>('/auth/me', options)
  try {
    return parseIdentity(data)
  } catch (e) {
    if (!options.ignoreToast) showApiError(e)
    throw e
  }
}

export async function listWorkspacesApi(options: RequestOptions = {}): Promise<WorkspaceItem[]> {
  const data = await api.get<{ items?: unknown }>('/auth/workspaces', options)
  return Array.isArray(data?.items) ? (data.items as WorkspaceItem[]) : []
}

/** Enters a tenant's workspace; an empty id returns to the platform workspace. */
export function enterWorkspaceApi(tenantId: string, options: RequestOptions = {}): Promise<unknown> {
  return api.post('/auth/tenant', { tenantId }, options)
}

export function logoutApi(options: RequestOptions = {}): Promise<unknown> {
  return api.post('/auth/logout', undefined, options)
}

export function getAuthStatusApi(options: RequestOptions = {}): Promise<unknown> {
  return api.get('/auth/status', options)
}
