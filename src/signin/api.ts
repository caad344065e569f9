import { api } from '@/core/api'
import type { CredentialsBody, LoginBody, RegisterBody } from './types'

/** Only tells whether the service answers. */
export function getAuthStatusApi(): Promise<unknown> {
  return api.get('/auth/status')
}

/** The public profile; its failures are silent and never end a session. */
export function getPlatformProfileApi(): Promise<unknown> {
  return api.get('/public/platform-profile', { ignoreToast: true, suppressAuthExpired: true })
}

export function loginApi(body: LoginBody): Promise<unknown> {
  return api.postSealed('/auth/login', body)
}

export function registerApi(body: RegisterBody): Promise<unknown> {
  return api.postSealed('/public/register', body)
}

/** The signed-in user's name, read loosely: this screen needs nothing else of the identity. */
export async function getCurrentUsernameApi(): Promise<string> {
  const me = await api.get<unknown>('/auth/me')
  const name = me !== null && typeof me === 'object' ? (me as Record<string, unknown>).username : undefined
  return typeof name === 'string' ? name : ''
}

export function changeInitialCredentialsApi(body: CredentialsBody): Promise<unknown> {
  return api.postSealed('/auth/change-initial-credentials', body)
}

export function listWorkspacesApi(): Promise<unknown> {
  return api.get('/auth/workspaces')
}

/** Enters a tenant's workspace, or the operator's with an empty id. */
export function enterWorkspaceApi(tenantId: string): Promise<unknown> {
  return api.post('/auth/tenant', { tenantId })
}

export function logoutApi(): Promise<unknown> {
  return api.post('/auth/logout')
}
