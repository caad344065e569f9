// Service calls of the platform traffic logs.
import { api, type RequestOptions } from '@/core/api'
import type { TrafficDetail, TrafficOptions, TrafficRecord, TrailAnswer, TrailKind } from './types'

type Query = Record<string, string | number>
const seg = (id: string) => encodeURIComponent(id)

export function getTrafficOptionsApi(options: RequestOptions = {}): Promise<TrafficOptions> {
  return api.get<TrafficOptions>('/system-logs/platform-push/options', options)
}

export function listPlatformPushLogsApi(params: Query): Promise<{ items: TrafficRecord[]; total: number }> {
  return api.get('/system-logs/platform-push', { params })
}

export function getPlatformPushLogApi(id: string): Promise<TrafficDetail> {
  return api.get<TrafficDetail>(`/system-logs/platform-push/${seg(id)}`)
}

export function listPlatformRiskLogsApi(params: Query): Promise<{ items: TrafficRecord[]; total: number }> {
  return api.get('/system-logs/platform-risk', { params })
}

export function getPlatformRiskLogApi(id: string): Promise<TrafficDetail> {
  return api.get<TrafficDetail>(`/system-logs/platform-risk/${seg(id)}`)
}

export function listTrailLogsApi(kind: TrailKind, params: Query): Promise<TrailAnswer> {
  return api.get<TrailAnswer>(`/system-logs/${kind}`, { params })
}
