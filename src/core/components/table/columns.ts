// Column layout: hidden columns, fixed sides with their sticky offsets, and the header rows of column groups.
import type { PinningState, TableColumn, VisibilityState } from './types'

/** Width of each leading control column (expander, selection box). */
export const CONTROL_WIDTH = 40
export const DEFAULT_FIXED_WIDTH = 120

export type Side = 'left' | 'right'

export interface LeafLayout<R> {
  column: TableColumn<R>
  fixed?: Side
  align: 'left' | 'center' | 'right'
  width?: number
  /** Sticky offset from the left or right edge, for fixed columns. */
  offset?: number
  /** The last left-fixed or first right-fixed leaf: it carries the shadow. */
  edge?: boolean
}

export interface HeaderCell<R> {
  column: TableColumn<R>
  colSpan: number
  rowSpan: number
  group: boolean
  fixed?: Side
  offset?: number
  edge?: boolean
  leaf?: LeafLayout<R>
}

export interface ColumnLayout<R> {
  leaves: LeafLayout<R>[]
  headerRows: HeaderCell<R>[][]
}

export function resolveFixed<R>(column: TableColumn<R>, pinning: PinningState | undefined): Side | undefined {
  if (column.key === 'actions') return 'right'
  if (pinning?.left?.includes(column.key)) return 'left'
  if (pinning?.right?.includes(column.key)) return 'right'
  return column.fixed
}

/** The column tree without hidden leaves; a group left with no visible leaf is dropped. */
export function visibleTree<R>(columns: TableColumn<R>[], visibility: VisibilityState | undefined): TableColumn<R>[] {
  const out: TableColumn<R>[] = []
  for (const c of columns) {
    if (visibility?.[c.key] === false) continue
    if (c.children) {
      const kids = visibleTree(c.children, visibility)
      if (kids.length > 0) out.push({ ...c, children: kids })
    } else out.push(c)
  }
  return out
}

function depthOf<R>(columns: TableColumn<R>[]): number {
  return columns.reduce((d, c) => Math.max(d, c.children ? 1 + depthOf(c.children) : 1), 0)
}

const sideRank = (s: Side | undefined) => (s === 'left' ? 0 : s === 'right' ? 2 : 1)

export function layoutColumns<R>(
  columns: TableColumn<R>[],
  options: { visibility?: VisibilityState; pinning?: PinningState; controlCount?: number } = {},
): ColumnLayout<R> {
  const tree = visibleTree(columns, options.visibility)
    .map((c, i) => ({ c, i, side: resolveFixed(c, options.pinning) }))
    .sort((a, b) => sideRank(a.side) - sideRank(b.side) || a.i - b.i)
  const depth = depthOf(tree.map((t) => t.c))
  const leaves: LeafLayout<R>[] = []
  const headerRows: HeaderCell<R>[][] = Array.from({ length: depth }, () => [])
  const groupCells: { cell: HeaderCell<R>; first: number; last: number }[] = []

  const walk = (c: TableColumn<R>, level: number, inherited: Side | undefined) => {
    const own = c.key === 'actions' ? 'right' : resolveFixed(c, options.pinning)
    const side = level === 0 ? own : (own ?? inherited)
    if (c.children) {
      const cell: HeaderCell<R> = { column: c, colSpan: 0, rowSpan: 1, group: true }
      headerRows[level]!.push(cell)
      const first = leaves.length
      for (const k of c.children) walk(k, level + 1, side)
      cell.colSpan = leaves.length - first
      groupCells.push({ cell, first, last: leaves.length - 1 })
      return
    }
    const leaf: LeafLayout<R> = {
      column: c,
      fixed: side,
      align: c.key === 'actions' ? 'right' : (c.align ?? 'left'),
      width: c.width ?? (side ? (c.minWidth ?? DEFAULT_FIXED_WIDTH) : undefined),
    }
    leaves.push(leaf)
    headerRows[level]!.push({ column: c, colSpan: 1, rowSpan: depth - level, group: false, leaf })
  }
  for (const t of tree) walk(t.c, 0, undefined)

  let left = (options.controlCount ?? 0) * CONTROL_WIDTH
  let lastLeft: LeafLayout<R> | undefined
  for (const l of leaves) {
    if (l.fixed !== 'left') continue
    l.offset = left
    left += l.width ?? DEFAULT_FIXED_WIDTH
    lastLeft = l
  }
  let right = 0
  let firstRight: LeafLayout<R> | undefined
  for (const l of [...leaves].reverse()) {
    if (l.fixed !== 'right') continue
    l.offset = right
    right += l.width ?? DEFAULT_FIXED_WIDTH
    firstRight = l
  }
  if (lastLeft) lastLeft.edge = true
  if (firstRight) firstRight.edge = true

  for (const row of headerRows) {
    for (const cell of row) {
      if (cell.leaf) Object.assign(cell, { fixed: cell.leaf.fixed, offset: cell.leaf.offset, edge: cell.leaf.edge })
    }
  }
  // A group sticks with its leaves when they all stick to the same side.
  for (const { cell, first, last } of groupCells) {
    const span = leaves.slice(first, last + 1)
    const side = span[0]?.fixed
    if (!side || !span.every((l) => l.fixed === side)) continue
    cell.fixed = side
    cell.offset = side === 'left' ? span[0]!.offset : span[span.length - 1]!.offset
    cell.edge = span.some((l) => l.edge)
  }
  return { leaves, headerRows }
}

/** Reads a cell's value along the column's data path. */
export function cellValue<R>(row: R, column: TableColumn<R>): unknown {
  const path = column.dataIndex === undefined ? [column.key] : Array.isArray(column.dataIndex) ? column.dataIndex : [column.dataIndex]
  let cur: unknown = row
  for (const part of path) {
    if (cur === null || typeof cur !== 'object') return undefined
    cur = (cur as Record<string, unknown>)[part]
  }
  return cur
}

export function findLeaf<R>(columns: TableColumn<R>[], key: string): TableColumn<R> | undefined {
  for (const c of columns) {
    if (c.key === key && !c.children) return c
    if (c.children) {
      const found = findLeaf(c.children, key)
      if (found) return found
    }
  }
  return undefined
}
