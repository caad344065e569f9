// The activity feed's state: first page, "加载更多", and the 30-second poll that pauses with the page tab.
import { onBeforeUnmount, ref, shallowRef, watch, type Ref } from 'vue'
import { showApiError } from '@/core/api'
import { appendItems, FEED_POLL_MS, prependPolled } from './feed'
import type { Activity, ActivityPage, Actor } from '../types'

export type FeedLoader = (cursor?: string) => Promise<ActivityPage>

export function useActivityFeed(load: FeedLoader, active: Readonly<Ref<boolean>>, now: () => number = Date.now) {
  const items = shallowRef<Activity[]>([])
  const actors = ref<Record<string, Actor>>({})
  const cursor = ref<string | undefined>(undefined)
  const loading = ref(false)
  const loadingMore = ref(false)
  const loaded = ref(false)
  const reference = ref(now())
  const fresh = ref<Set<string>>(new Set())
  let missed = false
  let gone = false

  const merge = (page: ActivityPage) => (actors.value = { ...actors.value, ...(page.actors ?? {}) })

  async function first(): Promise<void> {
    loading.value = true
    try {
      const page = await load()
      if (gone) return
      merge(page)
      items.value = page.items ?? []
      cursor.value = page.nextCursor || undefined
    } catch (e) {
      showApiError(e)
    } finally {
      loading.value = false
      loaded.value = true
    }
  }

  async function more(): Promise<void> {
    if (!cursor.value || loadingMore.value) return
    loadingMore.value = true
    try {
      const page = await load(cursor.value)
      if (gone) return
      merge(page)
      items.value = appendItems(items.value, page.items ?? [])
      cursor.value = page.nextCursor || undefined
    } catch (e) {
      // The cursor stays, so the same page can be asked again.
      showApiError(e)
    } finally {
      loadingMore.value = false
    }
  }

  async function poll(): Promise<void> {
    reference.value = now()
    if (loading.value) return
    try {
      const page = await load()
      if (gone) return
      merge(page)
      const next = prependPolled(items.value, page.items ?? [])
      items.value = next.list
      fresh.value = new Set(next.added)
    } catch {
      // the background poll stays quiet; the next one tries again
    }
  }

  function tick(): void {
    if (active.value) void poll()
    else missed = true
  }

  const timer = setInterval(tick, FEED_POLL_MS)
  watch(active, (on) => {
    if (on && missed) {
      missed = false
      void poll()
    }
  })
  onBeforeUnmount(() => {
    gone = true
    clearInterval(timer)
  })

  return { items, actors, cursor, loading, loadingMore, loaded, reference, fresh, first, more, poll }
}
