import type { VNodeChild } from 'vue'

export type Row = Record<string, unknown>
export type RowKey = string | number

export interface TableColumn<R = Row> {
  key: string
  title?: string
  dataIndex?: string | string[]
  children?: TableColumn<R>[]
  sorter?: boolean | ((a: R, b: R) => number)
  width?: number
  minWidth?: number
  fixed?: 'left' | 'right'
  align?: 'left' | 'center' | 'right'
  cellClass?: string
  customRender?: (ctx: { row: R; value: unknown; index: number }) => VNodeChild
  format?: 'copy' | 'ellipsis' | 'datetime' | 'date'
}

export interface PageState {
  pageIndex: number
  pageSize: number
}

export interface SortItem {
  id: string
  desc: boolean
}
export type SortingState = SortItem[]
export type SelectionState = Record<string, boolean>
export type ExpandedState = Record<string, boolean> | true
export type VisibilityState = Record<string, boolean>
export interface PinningState {
  left?: string[]
  right?: string[]
}

export interface BatchOption {
  key: string
  label: string
  variant?: 'default' | 'danger' | 'primary'
  disabled?: boolean
}

export interface LoadResult<R = Row> {
  items: R[]
  total?: number
  [extra: string]: unknown
}

export type TableLoader<R = Row> = (params: Record<string, unknown>) => Promise<LoadResult<R>>

export const TOTAL_MESSAGE = '服务端分页接口必须返回有效 total'

/** The settings of a data table; the last group is two-way state the screen may own. */
export interface DataTableProps<R> {
  columns: TableColumn<R>[]
  rowKey: (row: R) => string | number
  rowLabel?: (row: R) => string
  data?: R[]
  api?: (params: Record<string, unknown>) => Promise<LoadResult<R>>
  filterRows?: (rows: R[], params: Record<string, unknown>) => R[]
  requestKey?: unknown
  pagination?: boolean
  paginationMode?: 'client' | 'server' | 'none'
  sortingMode?: 'client' | 'server' | 'none'
  rowCount?: number
  pageSizes?: number[]
  emptyText?: string
  label?: string
  selectable?: boolean | ((row: R) => boolean)
  beforeSelect?: (row: R) => Promise<boolean | void> | boolean | void
  selectionScope?: 'page' | 'all'
  getChildren?: (row: R) => R[] | null | undefined
  canExpand?: (row: R) => boolean
  batchOptions?: BatchOption[]
  // two-way state
  params?: Record<string, unknown>
  loading?: boolean
  error?: unknown
  page?: PageState
  sorting?: SortingState
  selection?: SelectionState
  expanded?: ExpandedState
  visibility?: VisibilityState
  pinning?: PinningState
}
