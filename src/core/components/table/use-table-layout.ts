// Columns and headers: the layout of visible leaves and groups, widths on the column group, sticky
// offsets, the shadows of fixed columns while scrolled sideways, and sorting by header.
import { computed, onBeforeUnmount, onMounted, ref, watch, type ComputedRef, type WritableComputedRef } from 'vue'
import { CONTROL_WIDTH, layoutColumns, type HeaderCell, type LeafLayout } from './columns'
import { nextSorting } from './rows'
import type { PinningState, SortingState, TableColumn, VisibilityState } from './types'

const DEFAULT_COLUMN_WIDTH = 120

export interface LayoutOptions<R> {
  columns: () => TableColumn<R>[]
  visibility: () => VisibilityState | undefined
  pinning: () => PinningState | undefined
  controlCount: ComputedRef<number>
  sorting: WritableComputedRef<SortingState>
  sortingMode: () => 'client' | 'server' | 'none'
  loading: ComputedRef<boolean>
  /** A header click sorted the rows (client sorting returns to the first page). */
  onSorted(): void
}

function stickyStyle(fixed: 'left' | 'right' | undefined, offset: number | undefined) {
  const style: Record<string, string> = {}
  if (fixed) style[fixed] = `${offset ?? 0}px`
  return style
}

export function useTableLayout<R>(o: LayoutOptions<R>) {
  const layout = computed(() =>
    layoutColumns(o.columns(), { visibility: o.visibility(), pinning: o.pinning(), controlCount: o.controlCount.value }),
  )
  const colspan = computed(() => layout.value.leaves.length + o.controlCount.value)
  // A fixed table layout: widths come from the columns, not from measuring every cell.
  const colWidth = (leaf: LeafLayout<R>) => leaf.width ?? leaf.column.minWidth ?? DEFAULT_COLUMN_WIDTH
  const tableWidth = computed(
    () => o.controlCount.value * CONTROL_WIDTH + layout.value.leaves.reduce((sum, leaf) => sum + colWidth(leaf), 0),
  )

  const scroller = ref<HTMLElement>()
  const shadowLeft = ref(false)
  const shadowRight = ref(false)
  function onScroll(): void {
    const el = scroller.value
    if (!el) return
    shadowLeft.value = el.scrollLeft > 0
    shadowRight.value = el.scrollLeft + el.clientWidth < el.scrollWidth - 1
  }
  let resize: ResizeObserver | undefined
  onMounted(() => {
    requestAnimationFrame(onScroll)
    if (typeof ResizeObserver !== 'undefined' && scroller.value) {
      resize = new ResizeObserver(onScroll)
      resize.observe(scroller.value)
    }
  })
  onBeforeUnmount(() => resize?.disconnect())
  watch(layout, () => queueMicrotask(onScroll))

  function stickyClass(fixed: 'left' | 'right' | undefined, edge: boolean | undefined) {
    return {
      'qc-table__fixed': !!fixed,
      'qc-table__fixed--shadow-left': fixed === 'left' && edge && shadowLeft.value,
      'qc-table__fixed--shadow-right': fixed === 'right' && edge && shadowRight.value,
    }
  }

  // Widths live on the column group; cells carry only their sticky offset.
  const leafStyles = computed(() => layout.value.leaves.map((leaf) => (leaf.fixed ? stickyStyle(leaf.fixed, leaf.offset) : undefined)))
  const leafStyle = (leaf: LeafLayout<R>) => (leaf.fixed ? stickyStyle(leaf.fixed, leaf.offset) : undefined)
  const cellStyle = (cell: HeaderCell<R>) => (cell.leaf ? leafStyle(cell.leaf) : stickyStyle(cell.fixed, cell.offset))

  function sortOf(column: TableColumn<R>): 'ascending' | 'descending' | undefined {
    const s = o.sorting.value[0]
    if (!s || s.id !== column.key) return undefined
    return s.desc ? 'descending' : 'ascending'
  }

  function sortable(cell: HeaderCell<R>): boolean {
    return !cell.group && !!cell.column.sorter && o.sortingMode() !== 'none'
  }

  function onHeaderClick(cell: HeaderCell<R>): void {
    if (!sortable(cell) || o.loading.value) return
    o.sorting.value = nextSorting(o.sorting.value, cell.column.key)
    o.onSorted()
  }

  return { layout, colspan, colWidth, tableWidth, scroller, onScroll, stickyClass, leafStyles, cellStyle, sortOf, sortable, onHeaderClick }
}
