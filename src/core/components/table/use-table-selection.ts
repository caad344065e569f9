// Row selection: per-row checks run one after another before a row is added (a newer selection
// abandons an older one), the tri-state header box over the rows shown, and rows that leave the
// data leaving a page-scoped selection.
import { computed, onBeforeUnmount, ref, watch, type ComputedRef, type Ref, type WritableComputedRef } from 'vue'
import type { SelectionState } from './types'

export interface SelectionOptions<R> {
  selection: WritableComputedRef<SelectionState>
  selectable: () => boolean | ((row: R) => boolean)
  beforeSelect: () => ((row: R) => Promise<boolean | void> | boolean | void) | undefined
  scope: () => 'page' | 'all'
  keyOf(row: R): string
  getChildren: () => ((row: R) => R[] | null | undefined) | undefined
  /** The rows shown now, with their keys. */
  shown: ComputedRef<{ row: R; key: string }[]>
  /** All rows the table holds. */
  source: Ref<R[]>
  onError(e: unknown): void
}

export function useTableSelection<R>(o: SelectionOptions<R>) {
  const on = computed(() => o.selectable() !== false)
  const selecting = ref(false)
  let seq = 0
  onBeforeUnmount(() => seq++)

  function canSelect(row: R): boolean {
    const s = o.selectable()
    return typeof s === 'function' ? s(row) : s === true
  }

  function clear(): void {
    seq++
    selecting.value = false
    if (Object.keys(o.selection.value).length > 0) o.selection.value = {}
  }

  async function select(add: R[], remove: string[]): Promise<void> {
    const my = ++seq
    const next = { ...o.selection.value }
    for (const k of remove) delete next[k]
    const check = o.beforeSelect()
    if (!check || add.length === 0) {
      for (const row of add) next[o.keyOf(row)] = true
      o.selection.value = next
      return
    }
    selecting.value = true
    try {
      for (const row of add) {
        let ok: boolean | void
        try {
          ok = await check(row)
        } catch (e) {
          if (my === seq) o.onError(e)
          ok = false
        }
        if (my !== seq) return
        if (ok !== false) next[o.keyOf(row)] = true
      }
      o.selection.value = next
    } finally {
      if (my === seq) selecting.value = false
    }
  }

  const selectableShown = computed(() => o.shown.value.filter((l) => canSelect(l.row)))
  const headerCheck = computed(() => {
    const sel = o.selection.value
    const n = selectableShown.value.filter((l) => sel[l.key]).length
    return { all: n > 0 && n === selectableShown.value.length, some: n > 0 && n < selectableShown.value.length }
  })

  function toggleAll(): void {
    if (headerCheck.value.all) {
      void select([], selectableShown.value.map((l) => l.key))
      return
    }
    const sel = o.selection.value
    void select(
      selectableShown.value.filter((l) => !sel[l.key]).map((l) => l.row),
      [],
    )
  }

  function toggleRow(line: { row: R; key: string }): void {
    if (o.selection.value[line.key]) void select([], [line.key])
    else void select([line.row], [])
  }

  function walk(rows: R[], visit: (row: R) => void): void {
    for (const row of rows) {
      visit(row)
      const kids = o.getChildren()?.(row)
      if (kids?.length) walk(kids, visit)
    }
  }

  watch(o.source, (rows) => {
    if (o.scope() !== 'page') return
    const live = new Set<string>()
    walk(rows, (r) => live.add(o.keyOf(r)))
    const sel = o.selection.value
    const kept = Object.keys(sel).filter((k) => live.has(k))
    if (kept.length !== Object.keys(sel).length) o.selection.value = Object.fromEntries(kept.map((k) => [k, true]))
  })

  const selectedKeys = computed(() => Object.keys(o.selection.value).filter((k) => o.selection.value[k]))

  function selectedRows(): R[] {
    const wanted = new Set(selectedKeys.value)
    const out: R[] = []
    walk(o.source.value, (r) => wanted.has(o.keyOf(r)) && out.push(r))
    return out
  }

  return { on, selecting, canSelect, clear, headerCheck, selectableShown, toggleAll, toggleRow, selectedKeys, selectedRows }
}
