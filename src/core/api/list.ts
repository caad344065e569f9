import { invalidResponse } from './errors'

/** One page of a paged list: the rows of that page and the count over all pages. */
export interface ListPage<T> {
  items: T[]
  total: number
}

export const DEFAULT_PAGE_SIZE = 20

export function pageParams(page: number, pageSize: number = DEFAULT_PAGE_SIZE): { page: number; pageSize: number } {
  return { page: Math.max(1, Math.floor(page)), pageSize: Math.max(1, Math.floor(pageSize)) }
}

/** Reads a paged answer; a missing row array or a count that is not a finite number >= 0 is rejected. */
export function readListPage<T>(data: unknown, message = '列表数据格式无效'): ListPage<T> & Record<string, unknown> {
  if (data === null || typeof data !== 'object' || Array.isArray(data)) throw invalidResponse(message)
  const d = data as Record<string, unknown>
  if (!Array.isArray(d.items)) throw invalidResponse(message)
  if (typeof d.total !== 'number' || !Number.isFinite(d.total) || d.total < 0) throw invalidResponse(message)
  return d as ListPage<T> & Record<string, unknown>
}

/** Reads an unpaged answer that carries only `items`. */
export function readItems<T>(data: unknown, message = '列表数据格式无效'): T[] {
  if (data === null || typeof data !== 'object' || !Array.isArray((data as { items?: unknown }).items)) {
    throw invalidResponse(message)
  }
  return (data as { items: T[] }).items
}
