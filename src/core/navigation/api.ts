import { api, invalidResponse, type RequestOptions } from '@/core/api'

export interface RecentNavigation {
  /** page paths, newest first */
  paths: string[]
  /** how many the service keeps */
  limit: number
}

export const DEFAULT_RECENT_LIMIT = 8

export function readRecent(data: unknown): RecentNavigation {
  const d = data as { paths?: unknown; limit?: unknown } | null
  if (!d || typeof d !== 'object' || !Array.isArray(d.paths)) throw invalidResponse('最近访问数据格式无效')
  const limit = typeof d.limit === 'number' && Number.isFinite(d.limit) && d.limit > 0 ? d.limit : DEFAULT_RECENT_LIMIT
  return { paths: d.paths.filter((p): p is string => typeof p === 'string'), limit }
}

export async function getRecentNavigationApi(options: RequestOptions = {}): Promise<RecentNavigation> {
  return readRecent(await api.get('/navigation/recent', options))
}

export async function recordRecentNavigationApi(path: string, options: RequestOptions = {}): Promise<RecentNavigation> {
  return readRecent(await api.post('/navigation/recent', { path }, options))
}
