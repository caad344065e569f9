// The business search behind the menu matches: 250 ms after the last change of the query, and
// only the answer to the newest query counts.
import { reactive } from 'vue'

export const BUSINESS_SEARCH_DELAY_MS = 250

export type BusinessStatus = 'idle' | 'loading' | 'done' | 'failed'

export interface BusinessSearchDeps<T> {
  run(query: string): Promise<T>
  delayMs?: number
}

export function createBusinessSearch<T>(deps: BusinessSearchDeps<T>) {
  const state = reactive({ status: 'idle' as BusinessStatus, query: '', result: null as T | null })
  const delay = deps.delayMs ?? BUSINESS_SEARCH_DELAY_MS
  let timer: ReturnType<typeof setTimeout> | null = null
  let ticket = 0

  function cancel(): void {
    ticket++
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  function start(query: string): void {
    const mine = ticket
    timer = null
    deps.run(query).then(
      (result) => {
        if (mine !== ticket) return
        state.result = result as never
        state.status = 'done'
      },
      () => {
        if (mine !== ticket) return
        state.result = null
        state.status = 'failed'
      },
    )
  }

  /** A new query: what was pending or under way no longer counts. An empty query searches nothing. */
  function set(query: string): void {
    cancel()
    state.query = query
    state.result = null
    if (!query.trim()) {
      state.status = 'idle'
      return
    }
    state.status = 'loading'
    const mine = ticket
    timer = setTimeout(() => {
      if (mine === ticket) start(query)
    }, delay)
  }

  /** Runs the current query again at once. */
  function retry(): void {
    if (!state.query.trim()) return
    cancel()
    state.status = 'loading'
    state.result = null
    start(state.query)
  }

  /** Closing the dialog or another identity: forget everything. */
  function reset(): void {
    cancel()
    state.status = 'idle'
    state.query = ''
    state.result = null
  }

  return { state, set, retry, reset }
}

export type BusinessSearch<T> = ReturnType<typeof createBusinessSearch<T>>
