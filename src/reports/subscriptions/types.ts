// Records of the report subscriptions, their send log and the report templates.
import type { RichNode } from '@/core/notifications/types'

export type ReportTypeId = 'daily' | 'weekly' | 'monthly' | 'quarterly' | 'half-yearly' | 'yearly'
export type ReportScope = 'tenant' | 'platform'

export interface Subscription {
  id: ReportTypeId
  name: string
  schedule: string
  sendTime: string
  defaultSendTime: string
  period: string
  roleIds: string[]
  userIds: string[]
  enabled: boolean
  lastSentAt: string | null
}

export interface RecipientOption {
  id: string
  name: string
}

export interface SubscriptionList {
  items: Subscription[]
  roleOptions: RecipientOption[]
  userOptions: RecipientOption[]
}

export interface SubscriptionBody {
  enabled: boolean
  sendTime: string
  roleIds: string[]
  userIds: string[]
}

export interface ReportContent {
  title: string
  body: string
  content?: RichNode
}

export interface SendAllResult {
  reports: number
  sent: number
  skipped: string[]
  /** names of reports whose sending failed (they are in the log) */
  failed?: string[]
}

export type SendTrigger = 'schedule' | 'manual' | 'manual-all' | 'resend'

export interface SendLog {
  id: string
  createdAt: string
  reportName: string
  periodLabel: string
  trigger: SendTrigger | string
  operatorName: string
  recipientCount: number
  recipientNames: string[]
  status: 'success' | 'failed'
  error: string
  attempts: number
  resolvedAt: string | null
}

export interface ReportTemplate {
  scope: ReportScope
  reportType: ReportTypeId
  reportName: string
  subject: RichNode
  body: RichNode
  custom: boolean
}

export interface TemplateList {
  items: ReportTemplate[]
  variables: Record<ReportScope, { key: string }[]>
}
