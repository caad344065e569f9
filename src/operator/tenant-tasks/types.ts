// The operator's view of every company's platform tasks and login machines, as the service answers.
import type { TaskFailure } from '@/tasks/types'

export interface TenantAgent {
  online: boolean
  deviceName: string
  userName: string
  lastSeenAt: string | null
}

export interface AgentRow {
  tenantId: string
  tenantName: string
  agent: TenantAgent | null
  logUpload: { until: string; enabledBy: string } | null
}

export interface AgentsAnswer {
  items: AgentRow[]
  required: boolean
}

export interface SyncFigures {
  done?: number
  total?: number
  linked?: number
  updated?: number
  ignored?: number
  failed?: number
}

export interface TenantTask {
  id: string
  code: string
  tenantId: string
  tenantName: string
  type: string
  channelName: string
  status: string
  counts: Record<string, number>
  summary: SyncFigures | null
  error: string
  waitingAgent: boolean
  waitingLoginStores: string[]
  reissuedBy: string
  createdAt: string
}

export interface TenantTasksAnswer {
  items: TenantTask[]
  total: number
  tenants: { id: string; name: string }[]
  stores: { id: string; name: string; tenantId: string }[]
}

export interface TenantTaskItem {
  taskId: string
  accountId: string
  number: string
  channelName: string
  status: string
  message: string
  externalId: string
  reissuedBy: string
  failures: TaskFailure[]
  updatedAt: string
}

export interface TenantTaskDetail {
  id: string
  code: string
  tenantId: string
  tenantName: string
  channelName: string
  type: string
  status: string
  createdAt: string
  reissuedBy: string
  reissuedAt: string | null
  error: string
  summary: SyncFigures | null
  items: TenantTaskItem[]
}

export interface LogFile {
  file: string
  uploadedAt: string
  deviceName: string
  from: string | null
  to: string | null
  count: number
  size: number
}

export type LogLevel = 'error' | 'warn' | 'info'

export interface LogEntry {
  id: string
  at: number
  level: LogLevel
  source: string
  message: string
  detail: string
  code: string
  deviceName: string
  fields: Record<string, unknown>
}

export interface LogMatch {
  file: string
  entry: LogEntry
}
