// Service calls of the system logs.
import { api } from '@/core/api'
import type { RetestResult } from './grades'
import type { OperationRecord, RequestStat, SlowAnswer } from './types'

type Query = Record<string, string | number>
type SlowKind = 'slow-sql' | 'slow-requests'
const seg = (id: string) => encodeURIComponent(id)

export function listOperationLogsApi(params: Query): Promise<{ items: OperationRecord[]; total: number }> {
  return api.get('/system-logs/operations', { params })
}

export function listSlowLogsApi(kind: SlowKind, params: Query): Promise<SlowAnswer> {
  return api.get<SlowAnswer>(`/system-logs/${kind}`, { params })
}

export function setSlowLogStatusApi(kind: SlowKind, id: string, status: 'pending' | 'processed'): Promise<void> {
  return api.patch(`/system-logs/${kind}/${seg(id)}/status`, { status })
}

export function retestSlowLogApi(kind: SlowKind, id: string): Promise<{ result: RetestResult; durationMs: number; message: string }> {
  return api.post(`/system-logs/${kind}/${seg(id)}/retest`, {})
}

export function deleteSlowLogApi(kind: SlowKind, id: string): Promise<void> {
  return api.delete(`/system-logs/${kind}/${seg(id)}`)
}

export function getRequestStatsApi(): Promise<{ since?: string; items: RequestStat[] }> {
  return api.get('/system-logs/request-stats')
}
