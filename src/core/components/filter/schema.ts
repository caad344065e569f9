// The filter schema holder: the live filter state of a screen, driven by its schema list.
import { computed, getCurrentScope, onScopeDispose, reactive, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { showApiError } from '@/core/api'
import type { CascaderNode, FilterItemEntry, FilterOption, FilterSchemaItem, FilterState } from './types'
import { deepCopy, deepMerge, deletePath, getPath, isEmptyValue, pruneEmpty, replaceContents, sameValue, setPath } from './state'

export const SEARCH_DEBOUNCE_MS = 300

/** The state keys an item writes; an input without a field writes "keyword". */
export function itemKeys(item: FilterSchemaItem): string[] {
  if (item.type === 'number-range' || item.type === 'date-range' || item.type === 'cascader') return [...(item.fields ?? [])]
  if (item.field) return [item.field]
  return item.type === 'input' ? ['keyword'] : []
}

export function itemKey(item: FilterSchemaItem): string {
  return itemKeys(item).join(',')
}

function startPlaceholder(item: FilterSchemaItem): string | undefined {
  const p = item.placeholder
  if (typeof p === 'string') return p
  return p?.start
}

export function rangePlaceholders(item: FilterSchemaItem): { start?: string; end?: string } {
  const p = item.placeholder
  if (typeof p === 'string') return { start: p, end: p }
  return { start: p?.start, end: p?.end }
}

export function itemLabel(item: FilterSchemaItem): string {
  if (item.label) return item.label
  const placeholder = startPlaceholder(item)
  if (placeholder) return placeholder.replace(/^(请输入|请选择)/, '')
  const first = itemKeys(item)[0] ?? ''
  return first.split('.')[0] ?? ''
}

export type ChangeListener = (item: FilterSchemaItem, values: FilterState) => void
export type ClearListener = (values: FilterState) => void

export interface FilterSchemaOptions {
  schema: MaybeRefOrGetter<FilterSchemaItem[]>
  initial?: FilterState
  stored?: FilterState | null
  onSearch?: (values: FilterState) => void
}

export type FilterSchema = ReturnType<typeof useFilterSchema>

export function useFilterSchema(options: FilterSchemaOptions) {
  const initial = deepCopy(options.initial ?? {})
  const state = reactive<FilterState>(deepMerge(initial, options.stored ?? undefined))
  const values = computed(() => pruneEmpty(state))
  const schemaList = computed(() => toValue(options.schema))

  const entries = new Map<string, FilterItemEntry>()
  const items = shallowRef<FilterItemEntry[]>([])

  function loadOptions(entry: FilterItemEntry, loader: () => unknown): void {
    let result: unknown
    try {
      result = loader()
    } catch (e) {
      showApiError(e)
      entry.options = []
      return
    }
    const finish = (list: unknown) => {
      const after = entry.schema.after as ((o: unknown[]) => unknown[]) | undefined
      const raw = Array.isArray(list) ? list : []
      entry.options = (after ? after(raw) : raw) as FilterOption[]
    }
    if (result && typeof (result as Promise<unknown>).then === 'function') {
      entry.loading = true
      ;(result as Promise<unknown>)
        .then(finish, (e: unknown) => {
          showApiError(e)
          entry.options = []
        })
        .finally(() => {
          entry.loading = false
        })
    } else {
      finish(result)
    }
  }

  function syncEntries(list: FilterSchemaItem[]): void {
    items.value = list.map((schema) => {
      const key = itemKey(schema)
      let entry = entries.get(key)
      const fresh = !entry
      if (!entry) {
        entry = reactive({ key, fields: itemKeys(schema), label: itemLabel(schema), schema, options: [], loading: false }) as FilterItemEntry
        entries.set(key, entry)
      } else {
        entry.schema = schema
        entry.label = itemLabel(schema)
      }
      if (Array.isArray(schema.options)) entry.options = schema.options as FilterOption[] | CascaderNode[]
      else if (fresh && typeof schema.options === 'function') loadOptions(entry, schema.options)
      return entry
    })
  }
  watch(schemaList, syncEntries, { immediate: true })

  const changeListeners = new Set<ChangeListener>()
  const clearListeners = new Set<ClearListener>()

  let timer: ReturnType<typeof setTimeout> | undefined
  function search(): void {
    if (timer !== undefined) clearTimeout(timer)
    timer = setTimeout(() => {
      timer = undefined
      options.onSearch?.(values.value)
    }, SEARCH_DEBOUNCE_MS)
  }
  if (getCurrentScope()) onScopeDispose(() => timer !== undefined && clearTimeout(timer))

  function emptyKeys(item: FilterSchemaItem): void {
    for (const key of itemKeys(item)) deletePath(state, key)
  }

  /** Empties, recursively, every item that depends on one of `item`'s keys. */
  function clearDependents(item: FilterSchemaItem, seen = new Set<FilterSchemaItem>([item])): void {
    const keys = new Set(itemKeys(item))
    for (const other of schemaList.value) {
      if (seen.has(other) || !other.dependsOn || !keys.has(other.dependsOn)) continue
      seen.add(other)
      emptyKeys(other)
      clearDependents(other, seen)
    }
  }

  function change(item: FilterSchemaItem): void {
    clearDependents(item)
    const snapshot = values.value
    for (const l of changeListeners) l(item, snapshot)
    search()
  }

  function clearItem(item: FilterSchemaItem): void {
    emptyKeys(item)
    change(item)
  }

  function clearAll(): void {
    replaceContents(state, deepCopy(initial))
    const snapshot = values.value
    for (const l of clearListeners) l(snapshot)
    search()
  }

  function apply(given: FilterState): void {
    replaceContents(state, deepCopy(initial))
    for (const [k, v] of Object.entries(given)) setPath(state, k, deepCopy(v))
    search()
  }

  function hasValue(item: FilterSchemaItem): boolean {
    return itemKeys(item).some((k) => !isEmptyValue(getPath(state, k)))
  }

  const dirty = computed(() =>
    schemaList.value.some((item) => itemKeys(item).some((k) => !sameValue(getPath(state, k), getPath(initial, k)))),
  )

  function blockedBy(item: FilterSchemaItem): string | undefined {
    const dep = item.dependsOn
    if (!dep || !isEmptyValue(getPath(state, dep))) return undefined
    const owner = schemaList.value.find((other) => other !== item && itemKeys(other).includes(dep))
    return owner ? itemLabel(owner) : dep
  }

  function entryOf(item: FilterSchemaItem): FilterItemEntry | undefined {
    return entries.get(itemKey(item))
  }

  return {
    state,
    values,
    items,
    dirty,
    search,
    change,
    clearItem,
    clearAll,
    apply,
    hasValue,
    blockedBy,
    entryOf,
    /** Writes one key without announcing; callers follow with `change`. */
    write: (key: string, value: unknown) => (isEmptyValue(value) ? deletePath(state, key) : setPath(state, key, deepCopy(value))),
    read: (key: string) => getPath(state, key),
    onChange(listener: ChangeListener): () => void {
      changeListeners.add(listener)
      return () => changeListeners.delete(listener)
    },
    onClear(listener: ClearListener): () => void {
      clearListeners.add(listener)
      return () => clearListeners.delete(listener)
    },
  }
}
