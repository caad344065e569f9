// Sorting the report tables: descending first, empty values lowest, ties by name in Chinese order.
import { toNumber } from './metrics'

export interface SortState {
  key: string
  desc: boolean
}

const collator = new Intl.Collator('zh-CN')

/** A click on a column: a new column sorts descending, the sorted one flips. */
export function toggleSort(sort: SortState, key: string): SortState {
  return sort.key === key ? { key, desc: !sort.desc } : { key, desc: true }
}

export function sortRows<R extends { name?: unknown }>(rows: R[], sort: SortState): R[] {
  const value = (r: R) => toNumber((r as Record<string, unknown>)[sort.key]) ?? Number.NEGATIVE_INFINITY
  return [...rows].sort((a, b) => {
    const va = value(a)
    const vb = value(b)
    if (va !== vb) return sort.desc ? vb - va : va - vb
    return collator.compare(String(a.name ?? ''), String(b.name ?? ''))
  })
}
