// Slot operations on a saved account: each change goes to the service at once and the host
// reloads the account's detail afterwards, so the slots always show what the service holds.
import { reactive } from 'vue'
import { confirm } from '@/core/components'
import { showSuccess } from '@/core/api'
import {
  addScreenshotApi,
  deleteScreenshotApi,
  getScreenshotApi,
  orderScreenshotsApi,
} from '../screenshots-api'
import { isEditablePurpose, isSinglePurpose, purposeLabel } from './purposes'
import { dataUrl, movedEarlier, type ScreenshotOps, type SlotImage } from './slots'

export interface ScreenshotRecord {
  id: string
  purpose: string
  listingId?: string
}

export interface AccountScreenshotsHost {
  accountId: () => string
  /** The account's screenshots in their stored order (from its detail). */
  records: () => readonly ScreenshotRecord[]
  reload: () => Promise<unknown> | void
}

export function accountScreenshots(host: AccountScreenshotsHost) {
  // Fetched images as "data:" URLs, by screenshot id; a failed fetch is forgotten and retried.
  const cache = reactive(new Map<string, string>())
  const loading = new Set<string>()

  function fetchMissing(ids: Iterable<string>): void {
    const accountId = host.accountId()
    for (const id of ids) {
      if (cache.has(id) || loading.has(id)) continue
      loading.add(id)
      getScreenshotApi(accountId, id, { ignoreToast: true })
        .then((img) => cache.set(id, dataUrl(img)))
        .catch(() => undefined)
        .finally(() => loading.delete(id))
    }
  }

  /** The editable images; call whenever the records change. */
  function images(): SlotImage[] {
    const list = host.records().filter((r) => isEditablePurpose(r.purpose))
    fetchMissing(list.map((r) => r.id))
    return list.map((r) => ({ id: r.id, purpose: r.purpose, src: cache.get(r.id) ?? '' }))
  }

  /** Every image of a purpose, for the read-only groups. */
  function imagesOf(purpose: string): SlotImage[] {
    const list = host.records().filter((r) => r.purpose === purpose)
    fetchMissing(list.map((r) => r.id))
    return list.map((r) => ({ id: r.id, purpose: r.purpose, src: cache.get(r.id) ?? '' }))
  }

  const reload = async () => {
    await host.reload()
  }

  const ops: Required<ScreenshotOps> = {
    async add(purpose, list) {
      try {
        for (const img of list) {
          const { id } = await addScreenshotApi(host.accountId(), { ...img, purpose })
          cache.set(id, dataUrl(img))
        }
      } finally {
        await reload()
      }
    },
    async replace(image, next) {
      const accountId = host.accountId()
      try {
        const { id } = await addScreenshotApi(accountId, { ...next, purpose: image.purpose })
        cache.set(id, dataUrl(next))
        if (!isSinglePurpose(image.purpose)) {
          await deleteScreenshotApi(accountId, image.id)
          const ids = host.records().map((r) => (r.id === image.id ? id : r.id))
          await orderScreenshotsApi(accountId, ids)
        }
      } finally {
        await reload()
      }
    },
    remove(image) {
      return new Promise<void>((resolve) => {
        confirm({
          title: '删除截图',
          content: `确认删除这张${purposeLabel(image.purpose)}？删除后无法恢复`,
          tone: 'danger',
          destructive: true,
          confirmText: '确认删除',
          onConfirm: async () => {
            try {
              await deleteScreenshotApi(host.accountId(), image.id)
              cache.delete(image.id)
              showSuccess('图片已删除')
            } finally {
              await reload()
              resolve()
            }
          },
          onCancel: () => resolve(),
          // The service's refusal was announced; the dialog stays for another try or a cancel.
          onError: () => undefined,
        })
      })
    },
    async move(image) {
      const next = movedEarlier(host.records(), image.id)
      if (!next) return
      try {
        await orderScreenshotsApi(host.accountId(), next.map((r) => r.id))
      } finally {
        await reload()
      }
    },
  }

  return { images, imagesOf, ops }
}
