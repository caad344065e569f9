// Service calls of the tenant tasks page and its login machine logs.
import { api } from '@/core/api'
import type { AgentsAnswer, LogEntry, LogFile, LogMatch, TenantTaskDetail, TenantTasksAnswer } from './types'

const seg = (s: string) => encodeURIComponent(s)
const BASE = '/saas/tenant-tasks'

export function listTenantAgentsApi(): Promise<AgentsAnswer> {
  return api.get(`${BASE}/agents`)
}

export function listTenantTasksApi(params: Record<string, string | number>): Promise<TenantTasksAnswer> {
  return api.get(BASE, { params })
}

export function getTenantTaskApi(tenantId: string, taskId: string): Promise<TenantTaskDetail> {
  return api.get(`${BASE}/${seg(tenantId)}/${seg(taskId)}`)
}

/** The whole task without an item; one item with its account and per-store task id. */
export function reissueTenantTaskApi(
  tenantId: string,
  taskId: string,
  item?: { accountId: string; taskId: string },
): Promise<{ count: number }> {
  const body = item ? { accountIds: [item.accountId], taskId: item.taskId } : {}
  return api.post(`${BASE}/${seg(tenantId)}/${seg(taskId)}/reissue`, body)
}

export function enableLogUploadApi(tenantId: string, minutes: number): Promise<void> {
  return api.post(`${BASE}/${seg(tenantId)}/log-upload`, { minutes })
}

export function disableLogUploadApi(tenantId: string): Promise<void> {
  return api.delete(`${BASE}/${seg(tenantId)}/log-upload`)
}

export function listAgentLogsApi(tenantId: string, code?: string): Promise<{ items: LogFile[]; matches?: LogMatch[] }> {
  return api.get(`${BASE}/${seg(tenantId)}/logs`, code ? { params: { code } } : {})
}

export function getAgentLogApi(tenantId: string, file: string): Promise<{ items: LogEntry[] }> {
  return api.get(`${BASE}/${seg(tenantId)}/logs/${seg(file)}`)
}
