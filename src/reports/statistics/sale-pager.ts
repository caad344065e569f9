// Paging the sale detail: every load is numbered, and only the latest one's answer or failure counts.
import { ref, shallowRef } from 'vue'
import { showApiError } from '@/core/api'
import type { SalePage } from '../types'

export function useSalePager(load: (page: number) => Promise<SalePage>) {
  const answer = shallowRef<SalePage | null>(null)
  const page = ref(1)
  const loading = ref(false)
  const failed = ref(false)
  let latest = 0

  async function go(to: number): Promise<void> {
    const n = ++latest
    page.value = to
    loading.value = true
    failed.value = false
    try {
      const a = await load(to)
      if (n !== latest) return
      answer.value = a
    } catch (e) {
      if (n !== latest) return
      failed.value = true
      showApiError(e)
    } finally {
      if (n === latest) loading.value = false
    }
  }

  /** Opening starts again from page 1; closing drops whatever is still under way. */
  function open(): Promise<void> {
    answer.value = null
    return go(1)
  }
  function close(): void {
    latest++
    loading.value = false
  }

  const pages = () => Math.max(1, Math.ceil((answer.value?.total ?? 0) / (answer.value?.pageSize || 1)))
  return { answer, page, loading, failed, go, open, close, pages }
}
