// The cover image of each row, loaded once per account and screenshot.
import { reactive } from 'vue'
import { getAccountScreenshotApi } from '../api'
import type { GameAccount } from '../types'

export function useCovers() {
  // cover images: an answer for a value the row no longer shows is dropped
  const covers = reactive<Record<string, string>>({})
  const coverWanted = new Map<string, string>()
  function coverOf(row: GameAccount): string {
    const id = row.coverScreenshotId
    if (!id) return ''
    const key = `${row.id}:${id}`
    if (coverWanted.get(row.id) !== id) {
      coverWanted.set(row.id, id)
      getAccountScreenshotApi(row.id, id, { ignoreToast: true })
        .then((img) => {
          if (coverWanted.get(row.id) === id) covers[key] = `data:${img.mimeType};base64,${img.data}`
        })
        .catch(() => {})
    }
    return covers[key] ?? ''
  }
  return { coverOf }
}
