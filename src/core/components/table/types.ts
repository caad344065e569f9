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
