// Service calls of the workbench overview and the statistics report.
import { api, type RequestOptions } from '@/core/api'
import type { FilePayload } from '@/core/components'
import type {
  ActivityPage,
  AnalysisAnswer,
  AnalysisTab,
  AppliedQuery,
  Granularity,
  Overview,
  OverviewQuery,
  ReportAnswer,
  SalePage,
} from './types'

type Params = Record<string, string | number | undefined>

export function getWorkbenchApi(query: OverviewQuery, options: RequestOptions = {}): Promise<Overview> {
  return api.get<Overview>('/workbench', { ...options, params: { ...query } })
}

export function listWorkbenchActivitiesApi(cursor?: string, options: RequestOptions = {}): Promise<ActivityPage> {
  return api.get<ActivityPage>('/workbench/activities', { ...options, params: cursor ? { cursor } : {} })
}

export function getStatisticsReportApi(query: AppliedQuery, granularity: Granularity, options: RequestOptions = {}): Promise<ReportAnswer> {
  return api.get<ReportAnswer>('/statistics/report', { ...options, params: { ...query, granularity } })
}

export function exportStatisticsReportApi(query: AppliedQuery, granularity: Granularity): Promise<FilePayload> {
  return api.get<FilePayload>('/statistics/report/export', { params: { ...query, granularity } })
}

export function listReportSalesApi(query: AppliedQuery, granularity: Granularity, page: number): Promise<SalePage> {
  return api.get<SalePage>('/statistics/report/sales', { params: { ...query, granularity, page } })
}

export function exportReportSalesApi(query: AppliedQuery): Promise<FilePayload> {
  return api.get<FilePayload>('/statistics/report/sales/export', { params: { ...query } })
}

export interface AnalysisParams {
  tab: AnalysisTab
  bands: string
  days: number
}

export function getStatisticsAnalysisApi(query: AppliedQuery, p: AnalysisParams, options: RequestOptions = {}): Promise<AnalysisAnswer> {
  return api.get<AnalysisAnswer>('/statistics/analysis', { ...options, params: { ...query, ...p } as Params })
}

export function exportAnalysisTableApi(query: AppliedQuery, p: AnalysisParams, table: string): Promise<FilePayload> {
  return api.get<FilePayload>('/statistics/analysis/export', { params: { ...query, ...p, table } as Params })
}
