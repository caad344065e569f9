// The search-and-condition box over the filter bar: chips of the set filters, suggestions from the
// bar's items, and what applying, removing and clearing do to the filters.
import { computed } from 'vue'
import { valueText, type FilterOption } from '@/core/components'
import type { Chip } from './AccountFilterCommand.vue'
import { suggestions, type Suggestion, type SuggestionSource } from './command'
import type { Filters } from './filters'
import type { InventoryPage } from './inventory-page'
import { afterGameChange } from './schema'

type CascadeNode = { label: string; value: unknown; field?: string; children?: unknown[] }

export function useCommandChips(page: InventoryPage) {
  const { filters, setFilters } = page
  const holder = page.holder!

  const chips = computed<Chip[]>(() => {
    const out: Chip[] = []
    for (const entry of holder.items.value) {
      const item = entry.schema
      if (!holder.hasValue(item)) continue
      out.push({ key: entry.key, label: item.field === 'q' ? '搜索' : entry.label, text: valueText(item, entry, holder.state) })
    }
    return out
  })

  const source = computed<SuggestionSource>(() => {
    const src: SuggestionSource = { ranges: [], cascades: [], selects: [] }
    for (const entry of holder.items.value) {
      const item = entry.schema
      if (item.type === 'number-range') src.ranges.push({ label: entry.label, fields: [item.fields![0]!, item.fields![1]!] })
      else if (item.type === 'cascader') {
        const nodes: SuggestionSource['cascades'][number]['nodes'] = []
        const walk = (list: CascadeNode[], path: string[], values: Record<string, string>) => {
          for (const n of list) {
            const p = [...path, n.label]
            const v = n.field ? { ...values, [n.field]: String(n.value) } : values
            if (n.field) nodes.push({ path: p, values: v })
            if (n.children) walk(n.children as CascadeNode[], p, v)
          }
        }
        walk(entry.options as unknown as CascadeNode[], [], {})
        src.cascades.push({ label: entry.label, nodes })
      } else if (item.type === 'select' && item.field) {
        src.selects.push({
          label: entry.label,
          field: item.field,
          options: (entry.options as FilterOption[]).map((o) => ({ value: String(o.value), label: o.label, disabled: o.disabled })),
        })
      }
    }
    return src
  })

  const suggest = (text: string) => suggestions(text, source.value)

  function apply(s: Suggestion): void {
    const next: Filters = { ...filters.value, ...s.values }
    for (const k of s.clears ?? []) delete next[k]
    setFilters(afterGameChange(filters.value, next))
  }
  function remove(key: string): void {
    const next = { ...filters.value }
    for (const k of key.split(',')) delete next[k]
    if (key.startsWith('gameId')) delete next.serverId
    setFilters(afterGameChange(filters.value, next))
  }
  /** Clears the conditions; the state boxes and the sort stay. */
  const clear = () => page.clearFilters(['statuses', 'status', 'sortBy', 'sortOrder'])

  return { chips, suggest, apply, remove, clear }
}
