// Service calls of the report subscriptions, the send log and (operator) the report templates.
// The company's paths and the platform's twins under /saas behave alike.
import { api, readListPage, type ListPage, type QueryParams, type RequestOptions } from '@/core/api'
import type {
  ReportContent,
  ReportScope,
  ReportTemplate,
  ReportTypeId,
  SendAllResult,
  SendLog,
  Subscription,
  SubscriptionBody,
  SubscriptionList,
  TemplateList,
} from './types'

const seg = (id: string) => encodeURIComponent(id)
const base = (platform: boolean) => (platform ? '/saas/report-subscriptions' : '/report-subscriptions')

export function listReportSubscriptionsApi(platform: boolean, options: RequestOptions = {}): Promise<SubscriptionList> {
  return api.get<SubscriptionList>(base(platform), options)
}

export function updateReportSubscriptionApi(
  platform: boolean,
  type: Subscription['id'],
  body: SubscriptionBody,
  options: RequestOptions = {},
): Promise<SubscriptionList> {
  return api.put<SubscriptionList>(`${base(platform)}/${seg(type)}`, body, options)
}

export function previewReportApi(platform: boolean, type: ReportTypeId, options: RequestOptions = {}): Promise<ReportContent> {
  return api.get<ReportContent>(`${base(platform)}/${seg(type)}/preview`, options)
}

export function sendReportApi(platform: boolean, type: ReportTypeId, options: RequestOptions = {}): Promise<{ sent: number }> {
  return api.post<{ sent: number }>(`${base(platform)}/${seg(type)}/actions/send`, {}, options)
}

export function sendAllReportsApi(platform: boolean, options: RequestOptions = {}): Promise<SendAllResult> {
  return api.post<SendAllResult>(`${base(platform)}/actions/send-all`, {}, options)
}

export async function listReportLogsApi(platform: boolean, params: QueryParams, options: RequestOptions = {}): Promise<ListPage<SendLog>> {
  return readListPage<SendLog>(await api.get(`${base(platform)}/logs`, { ...options, params }))
}

export function resendReportApi(platform: boolean, id: string, options: RequestOptions = {}): Promise<{ sent: number; periodLabel?: string }> {
  return api.post<{ sent: number; periodLabel?: string }>(`${base(platform)}/logs/${seg(id)}/actions/resend`, {}, options)
}

export function listReportTemplatesApi(options: RequestOptions = {}): Promise<TemplateList> {
  return api.get<TemplateList>('/saas/report-templates', options)
}

export function saveReportTemplateApi(
  scope: ReportScope,
  type: ReportTypeId,
  body: Pick<ReportTemplate, 'subject' | 'body'>,
  options: RequestOptions = {},
): Promise<TemplateList> {
  return api.put<TemplateList>(`/saas/report-templates/${seg(scope)}/${seg(type)}`, body, options)
}

export function restoreReportTemplateApi(scope: ReportScope, type: ReportTypeId, options: RequestOptions = {}): Promise<TemplateList> {
  return api.delete<TemplateList>(`/saas/report-templates/${seg(scope)}/${seg(type)}`, options)
}
