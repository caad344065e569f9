// The system logs' records, as the service answers them.
import type { RetestResult } from './grades'

export type SystemLogKind = 'operations' | 'slow-sql' | 'slow-requests'

export interface OperationRecord {
  id: string
  createdAt: string
  source: 'platform' | 'tenant'
  operatorId: string
  tenantId: string
  action: string
  result: 'success' | 'failure'
}

export interface SlowRecord {
  id: string
  createdAt: string
  durationMs: number
  result: 'success' | 'failure'
  method?: string
  path?: string
  status?: number
  sql?: string
  handlingStatus: 'pending' | 'processed' | 'unsupported'
  lastTest: { result: RetestResult; durationMs: number; at: string; message: string; basis: string } | null
}

export interface SlowAnswer {
  items: SlowRecord[]
  total: number
  enabled?: boolean
  thresholdMs?: number
  retentionHours?: number
  dropped?: number
}

export interface RequestStat {
  method: string
  path: string
  count: number
  avgMs: number
  p95Ms: number
  maxMs: number
  failures: number
  lastAt: string
}
