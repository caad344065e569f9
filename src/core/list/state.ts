// The plain parts of a list page: filters as strings, their stored form, the sort they carry and
// the request they make.
import type { SortingState } from '@/core/components/table'

/** A list's filters: keys to non-empty strings, as the address and the request carry them. */
export type ListFilters = Record<string, string>

/** Drops empty values. */
export function cleanFilters(f: Record<string, string | undefined>): ListFilters {
  const out: ListFilters = {}
  for (const [k, v] of Object.entries(f)) if (v !== '' && v !== undefined && v !== null) out[k] = v
  return out
}

/** Same keys and values, in any order. */
export function sameFilters(a: ListFilters, b: ListFilters): boolean {
  const ka = Object.keys(a)
  return ka.length === Object.keys(b).length && ka.every((k) => b[k] === a[k])
}

/** Nested filter values as dotted keys; lists joined by ","; empty values left out. */
export function flattenValues(values: Record<string, unknown>, prefix = ''): ListFilters {
  const out: ListFilters = {}
  for (const [k, v] of Object.entries(values)) {
    const key = prefix ? `${prefix}.${k}` : k
    if (v && typeof v === 'object' && !Array.isArray(v)) Object.assign(out, flattenValues(v as Record<string, unknown>, key))
    else if (Array.isArray(v)) {
      if (v.length) out[key] = v.join(',')
    } else if (v !== undefined && v !== null && v !== '') out[key] = String(v)
  }
  return out
}

/** Reads a stored object of strings; anything unreadable counts as empty. */
export function readStoredFilters(text: string | null): ListFilters {
  if (!text) return {}
  try {
    const parsed: unknown = JSON.parse(text)
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {}
    const out: ListFilters = {}
    for (const [k, v] of Object.entries(parsed as Record<string, unknown>)) if (typeof v === 'string' && v) out[k] = v
    return out
  } catch {
    return {}
  }
}

/** Reads a stored list of strings; anything unreadable counts as empty. */
export function readStoredList(text: string | null): string[] {
  if (!text) return []
  try {
    const parsed: unknown = JSON.parse(text)
    return Array.isArray(parsed) ? parsed.filter((x): x is string => typeof x === 'string') : []
  } catch {
    return []
  }
}

/** The table's sorting from the filters that store it (descending unless "asc"). */
export function sortingFromFilters(f: ListFilters, by = 'sortBy', order = 'sortOrder'): SortingState {
  return f[by] ? [{ id: f[by]!, desc: f[order] !== 'asc' }] : []
}

/** The filters with the table's sorting written in; unsorted removes both keys (the page default applies). */
export function sortingIntoFilters(f: ListFilters, sorting: SortingState, by = 'sortBy', order = 'sortOrder'): ListFilters {
  const next = { ...f }
  delete next[by]
  delete next[order]
  if (sorting[0]) {
    next[by] = sorting[0].id
    next[order] = sorting[0].desc ? 'desc' : 'asc'
  }
  return next
}

/** Request parameters: empty and null values dropped, numbers kept, everything else as text. */
export function toRequest(params: Record<string, unknown>): Record<string, string | number> {
  const sent: Record<string, string | number> = {}
  for (const [k, v] of Object.entries(params)) if (v !== undefined && v !== null && v !== '') sent[k] = typeof v === 'number' ? v : String(v)
  return sent
}
