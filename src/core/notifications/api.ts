import { api, invalidResponse, readListPage, type RequestOptions } from '@/core/api'
import type { Notice, NoticeList, NoticeScope, NoticeStatus, TodoItem } from './types'

const base = (scope: NoticeScope) => (scope === 'platform' ? '/saas/notifications' : '/notifications')

function isNotice(n: unknown): n is Notice {
  if (!n || typeof n !== 'object') return false
  const r = n as Record<string, unknown>
  return typeof r.id === 'string' && typeof r.title === 'string' && typeof r.createdAt === 'string'
}

/** A notice list answer; rows that are not notices are left out rather than breaking the list. */
export function readNoticeList(data: unknown): NoticeList {
  const page = readListPage<unknown>(data, '通知数据格式无效')
  const unread = page.unread
  if (typeof unread !== 'number' || !Number.isFinite(unread) || unread < 0) throw invalidResponse('通知数据格式无效')
  const items = page.items.filter(isNotice).map((n) => ({
    ...n,
    kind: typeof n.kind === 'string' ? n.kind : 'report',
    body: typeof n.body === 'string' ? n.body : '',
  }))
  return { items, total: page.total, unread }
}

export async function listNotificationsApi(
  scope: NoticeScope,
  params: { page?: number; pageSize?: number; status?: NoticeStatus } = {},
  options: RequestOptions = {},
): Promise<NoticeList> {
  return readNoticeList(await api.get(base(scope), { ...options, params }))
}

export function markNotificationReadApi(scope: NoticeScope, id: string, options: RequestOptions = {}): Promise<unknown> {
  return api.post(`${base(scope)}/${encodeURIComponent(id)}/actions/read`, undefined, options)
}

export function markAllNotificationsReadApi(scope: NoticeScope, options: RequestOptions = {}): Promise<unknown> {
  return api.post(`${base(scope)}/actions/read-all`, undefined, options)
}

function isTodo(t: unknown): t is TodoItem {
  if (!t || typeof t !== 'object') return false
  const r = t as Record<string, unknown>
  return typeof r.key === 'string' && typeof r.label === 'string' && typeof r.path === 'string' && typeof r.count === 'number'
}

export async function listWorkbenchTodosApi(options: RequestOptions = {}): Promise<TodoItem[]> {
  const data = await api.get<{ todos?: unknown }>('/workbench/todos', options)
  if (!data || !Array.isArray(data.todos)) throw invalidResponse('待办数据格式无效')
  return data.todos.filter(isTodo)
}
