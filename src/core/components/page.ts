// How shared components see their page: whether its tab is active, and its pending counter.
import { computed, inject, onActivated, onDeactivated, ref, type ComputedRef } from 'vue'
import { LAYOUT_CONTEXT, usePageContext, usePageTabsStore } from '@/core/shell/tabs'

export interface PageHooks {
  /** True while the page's tab is the active one; always true outside the shell. */
  active: ComputedRef<boolean>
  raisePending(): void
  lowerPending(): void
}

/** Call during setup. Outside a page tab the page counts as active, and kept-alive hooks stand in. */
export function usePageHooks(): PageHooks {
  const ctx = usePageContext()
  let active: ComputedRef<boolean>
  if (ctx) {
    active = computed(() => ctx.active.value)
  } else {
    const kept = ref(true)
    onActivated(() => (kept.value = true))
    onDeactivated(() => (kept.value = false))
    active = computed(() => kept.value)
  }
  const tabs = inject(LAYOUT_CONTEXT, false) ? usePageTabsStore() : null
  return {
    active,
    raisePending: () => tabs?.raisePending(),
    lowerPending: () => tabs?.lowerPending(),
  }
}
