// Client-side sorting and paging, page buttons and page-size choices.
import type { PageState, SortingState, TableColumn } from './types'
import { cellValue, findLeaf } from './columns'

const collator = new Intl.Collator('zh-CN', { numeric: true })

const absent = (v: unknown) => v === null || v === undefined

/** Absent values first, numbers numerically, everything else as zh-CN text with digit runs as numbers. */
export function defaultCompare(a: unknown, b: unknown): number {
  if (absent(a) || absent(b)) return absent(a) ? (absent(b) ? 0 : -1) : 1
  if (typeof a === 'number' && typeof b === 'number') return a - b
  return collator.compare(String(a), String(b))
}

export function sortRows<R>(
  rows: R[],
  sorting: SortingState | undefined,
  columns: TableColumn<R>[],
): R[] {
  const sort = sorting?.[0]
  const column = sort ? findLeaf(columns, sort.id) : undefined
  if (!sort || !column?.sorter) return rows
  const cmp =
    typeof column.sorter === 'function'
      ? column.sorter
      : (a: R, b: R) => defaultCompare(cellValue(a, column), cellValue(b, column))
  const sign = sort.desc ? -1 : 1
  // Stable: equal rows keep their order in both directions.
  return rows
    .map((row, i) => ({ row, i }))
    .sort((x, y) => sign * cmp(x.row, y.row) || x.i - y.i)
    .map((x) => x.row)
}

export function lastPageIndex(total: number, pageSize: number): number {
  return Math.max(0, Math.ceil(total / Math.max(1, pageSize)) - 1)
}

export function pageSlice<R>(rows: R[], page: PageState): R[] {
  return rows.slice(page.pageIndex * page.pageSize, (page.pageIndex + 1) * page.pageSize)
}

/** Next state of a header click: unsorted, ascending, descending, unsorted. */
export function nextSorting(sorting: SortingState | undefined, id: string): SortingState {
  const cur = sorting?.[0]
  if (!cur || cur.id !== id) return [{ id, desc: false }]
  return cur.desc ? [] : [{ id, desc: true }]
}

export type PageButton = number | 'gap'

/** 1-based page numbers: first, last, current with a neighbour each side, one gap marker per hole. */
export function pageButtons(current: number, count: number): PageButton[] {
  if (count <= 0) return [1]
  const shown = new Set([1, count, current - 1, current, current + 1].filter((p) => p >= 1 && p <= count))
  const sorted = [...shown].sort((a, b) => a - b)
  const out: PageButton[] = []
  let prev = 0
  for (const p of sorted) {
    if (p - prev > 1) out.push('gap')
    out.push(p)
    prev = p
  }
  return out
}

export const DEFAULT_PAGE_SIZES = [10, 20, 50, 100]

export function pageSizeChoices(sizes: number[] | undefined, current: number): number[] {
  return [...new Set([...(sizes ?? DEFAULT_PAGE_SIZES), current])].sort((a, b) => a - b)
}
