// The rows shown: the loaded or given rows, the screen's local filter, client sorting and paging
// (back to the last page when the data shrinks), and the lines of trees and detail rows.
import { computed, watch, type ComputedRef, type Ref, type WritableComputedRef } from 'vue'
import { cellValue, type LeafLayout } from './columns'
import { lastPageIndex, pageSlice, sortRows } from './rows'
import type { ExpandedState, LoadResult, PageState, SortingState, TableColumn } from './types'

export interface RowLine<R> {
  kind: 'row'
  row: R
  key: string
  depth: number
  index: number
  expandable: boolean
  /** The value of each shown leaf column, read once. */
  cells: unknown[]
}
export interface DetailLine<R> {
  kind: 'detail'
  row: R
  key: string
}
export type Line<R> = RowLine<R> | DetailLine<R>

export interface RowsOptions<R> {
  props: {
    api?: (params: Record<string, unknown>) => Promise<LoadResult<R>>
    data?: R[]
    filterRows?: (rows: R[], params: Record<string, unknown>) => R[]
    sortingMode?: 'client' | 'server' | 'none'
    rowCount?: number
    columns: TableColumn<R>[]
    getChildren?: (row: R) => R[] | null | undefined
    canExpand?: (row: R) => boolean
  }
  loaded: Ref<R[]>
  loadedTotal: Ref<number>
  pagingMode: ComputedRef<'client' | 'server' | 'none'>
  params: WritableComputedRef<Record<string, unknown>>
  page: WritableComputedRef<PageState>
  sorting: WritableComputedRef<SortingState>
  expanded: WritableComputedRef<ExpandedState>
  hasDetail: ComputedRef<boolean>
  keyOf(row: R): string
  leaves: () => LeafLayout<R>[]
  setPage(next: Partial<PageState>): void
}

export function useTableRows<R>(o: RowsOptions<R>) {
  const p = o.props
  const sourceRows = computed<R[]>(() => (p.api ? o.loaded.value : (p.data ?? [])))
  const filteredRows = computed(() => (p.filterRows ? p.filterRows(sourceRows.value, o.params.value) : sourceRows.value))
  const clientSorting = computed(() => p.sortingMode === 'client')
  const sortedRows = computed(() => (clientSorting.value ? sortRows(filteredRows.value, o.sorting.value, p.columns) : filteredRows.value))
  const total = computed(() => {
    if (o.pagingMode.value === 'server') return p.api ? o.loadedTotal.value : (p.rowCount ?? filteredRows.value.length)
    return sortedRows.value.length
  })
  const pageRows = computed(() => (o.pagingMode.value === 'client' ? pageSlice(sortedRows.value, o.page.value) : sortedRows.value))

  watch(
    () => [total.value, o.page.value.pageSize, o.pagingMode.value] as const,
    () => {
      if (o.pagingMode.value !== 'client') return
      const last = lastPageIndex(total.value, o.page.value.pageSize)
      if (o.page.value.pageIndex > last) o.setPage({ pageIndex: last })
    },
  )

  function isExpanded(key: string): boolean {
    const e = o.expanded.value
    return e === true || e[key] === true
  }

  function toggleExpanded(key: string): void {
    const e = o.expanded.value
    if (e === true) {
      // "All expanded" becomes an explicit list of every shown row except this one.
      const all: Record<string, boolean> = {}
      for (const line of lines.value) if (line.kind === 'row') all[line.key] = true
      delete all[key]
      o.expanded.value = all
      return
    }
    const next = { ...e }
    if (next[key]) delete next[key]
    else next[key] = true
    o.expanded.value = next
  }

  const lines = computed<Line<R>[]>(() => {
    const out: Line<R>[] = []
    const leaves = o.leaves()
    const push = (rows: R[], depth: number) => {
      for (const row of rows) {
        const key = o.keyOf(row)
        const children = p.getChildren?.(row)
        const expandable = p.getChildren ? !!children?.length : o.hasDetail.value && !!p.canExpand?.(row)
        const cells = leaves.map((l) => cellValue(row, l.column))
        out.push({ kind: 'row', row, key, depth, index: out.length, expandable, cells })
        if (!expandable || !isExpanded(key)) continue
        if (p.getChildren) {
          const kids = clientSorting.value ? sortRows(children ?? [], o.sorting.value, p.columns) : (children ?? [])
          push(kids, depth + 1)
        } else out.push({ kind: 'detail', row, key })
      }
    }
    push(pageRows.value, 0)
    return out
  })
  const shownRows = computed(() => lines.value.filter((l): l is RowLine<R> => l.kind === 'row'))

  return { sourceRows, clientSorting, total, pageRows, isExpanded, toggleExpanded, lines, shownRows }
}
