// Plain-object helpers for filter state: dotted paths, emptiness, deep copies.
import type { FilterState } from './types'

export function isEmptyValue(value: unknown): boolean {
  return value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0)
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) && !(value instanceof Date)
}

export function deepCopy<T>(value: T): T {
  if (Array.isArray(value)) return value.map((v) => deepCopy(v)) as T
  if (value instanceof Date) return new Date(value.getTime()) as T
  if (isPlainObject(value)) {
    const out: Record<string, unknown> = {}
    for (const [k, v] of Object.entries(value)) out[k] = deepCopy(v)
    return out as T
  }
  return value
}

/** Copies `b` over `a` key by key, descending into nested objects. */
export function deepMerge(a: FilterState, b: FilterState | null | undefined): FilterState {
  const out = deepCopy(a)
  if (!isPlainObject(b)) return out
  for (const [k, v] of Object.entries(b)) {
    out[k] = isPlainObject(v) && isPlainObject(out[k]) ? deepMerge(out[k] as FilterState, v) : deepCopy(v)
  }
  return out
}

export function getPath(state: FilterState, path: string): unknown {
  let cur: unknown = state
  for (const part of path.split('.')) {
    if (!isPlainObject(cur)) return undefined
    cur = cur[part]
  }
  return cur
}

export function setPath(state: FilterState, path: string, value: unknown): void {
  const parts = path.split('.')
  let cur: Record<string, unknown> = state
  for (const part of parts.slice(0, -1)) {
    if (!isPlainObject(cur[part])) cur[part] = {}
    cur = cur[part] as Record<string, unknown>
  }
  cur[parts[parts.length - 1] as string] = value
}

export function deletePath(state: FilterState, path: string): void {
  const parts = path.split('.')
  let cur: unknown = state
  for (const part of parts.slice(0, -1)) {
    if (!isPlainObject(cur)) return
    cur = cur[part]
  }
  if (isPlainObject(cur)) delete cur[parts[parts.length - 1] as string]
}

/** A deep copy without empty values; nested objects left with nothing are dropped too. */
export function pruneEmpty(state: FilterState): FilterState {
  const out: FilterState = {}
  for (const [k, v] of Object.entries(state)) {
    if (isEmptyValue(v)) continue
    if (isPlainObject(v)) {
      const inner = pruneEmpty(v)
      if (Object.keys(inner).length > 0) out[k] = inner
      continue
    }
    out[k] = deepCopy(v)
  }
  return out
}

/** Two empty values are equal; anything else compares by its JSON text. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (isEmptyValue(a) && isEmptyValue(b)) return true
  if (isEmptyValue(a) !== isEmptyValue(b)) return false
  return JSON.stringify(a) === JSON.stringify(b)
}

/** Replaces the contents of a reactive object in place, so bindings keep pointing at it. */
export function replaceContents(target: FilterState, next: FilterState): void {
  for (const k of Object.keys(target)) delete target[k]
  Object.assign(target, next)
}
