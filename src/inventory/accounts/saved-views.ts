// The user's saved views: loaded once per screen, the active one follows the filters and the tab,
// and applying one sets the tab's filters and, when it keeps them, its columns.
import { computed, onBeforeUnmount, ref, watch, type Ref } from 'vue'
import { listAccountViewsApi } from '../api'
import type { SavedView } from '../types'
import type { Chip } from './AccountFilterCommand.vue'
import type { InventoryPage } from './inventory-page'
import { matchedView, suggestedName } from './views'

export function useSavedViews(page: InventoryPage, chips: Ref<Chip[]>) {
  const { tab, filters, visibleColumns } = page
  const views = ref<SavedView[]>([])
  const activeId = ref<string | null>(null)
  const suggested = computed(() => suggestedName(chips.value.map((c) => `${c.label}：${c.text}`)))
  const matched = () => matchedView(views.value, tab.value, filters.value, visibleColumns.value)

  watch(
    [tab, filters, visibleColumns],
    () => {
      const m = matched()
      if (m) activeId.value = m.id
    },
    { deep: true },
  )
  watch(tab, () => (activeId.value = matched()?.id ?? null))

  function apply(v: SavedView | null): void {
    if (!v) {
      page.setFilters({})
      return
    }
    page.setFilters({ ...v.filters })
    if (v.columns) page.setHidden(page.offeredColumns.value.filter((k) => !v.columns!.includes(k)))
  }

  /** Loads the views; a failure (told by the error notice) leaves none. */
  async function load(): Promise<void> {
    try {
      views.value = await listAccountViewsApi()
      activeId.value = matched()?.id ?? null
    } catch {
      // reported by the error notice
    }
  }

  const stop = page.identity.onSubjectChange(() => {
    views.value = []
    activeId.value = null
  })
  onBeforeUnmount(stop)

  return { views, activeId, suggested, apply, load }
}

export type SavedViews = ReturnType<typeof useSavedViews>
