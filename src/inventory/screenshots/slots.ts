// The rules of the screenshot slots, apart from the component: what chosen files do to a slot,
// what "前移" swaps, and the in-memory images of an account not yet saved.
import { reactive } from 'vue'
import { isSinglePurpose, type EditablePurpose } from './purposes'
import type { PreparedImage } from './prepare'

export interface SlotImage {
  id: string
  purpose: string
  /** What an <img> shows: a "data:" URL or an address. */
  src: string
}

/** What the host supplies to the slots. */
export interface ScreenshotOps {
  add(purpose: EditablePurpose, images: PreparedImage[]): Promise<void>
  replace(image: SlotImage, next: PreparedImage): Promise<void>
  remove(image: SlotImage): Promise<void>
  move?(image: SlotImage): Promise<void>
}

export type FilesPlan =
  | { kind: 'none' }
  | { kind: 'replace'; target: SlotImage; image: PreparedImage }
  | { kind: 'add'; images: PreparedImage[] }

/** Prepared files into a slot: a single-image purpose keeps only the last, replacing what it holds. */
export function planFiles(purpose: string, held: readonly SlotImage[], prepared: readonly PreparedImage[]): FilesPlan {
  if (prepared.length === 0) return { kind: 'none' }
  if (!isSinglePurpose(purpose)) return { kind: 'add', images: [...prepared] }
  const last = prepared[prepared.length - 1]!
  const current = held.find((i) => i.purpose === purpose)
  return current ? { kind: 'replace', target: current, image: last } : { kind: 'add', images: [last] }
}

/** The list with the image swapped with the nearest earlier one of its purpose; null when it is the first. */
export function movedEarlier<T extends { id: string; purpose: string }>(list: readonly T[], id: string): T[] | null {
  const at = list.findIndex((i) => i.id === id)
  if (at < 0) return null
  const purpose = list[at]!.purpose
  for (let j = at - 1; j >= 0; j--) {
    if (list[j]!.purpose === purpose) {
      const next = [...list]
      ;[next[j], next[at]] = [next[at]!, next[j]!]
      return next
    }
  }
  return null
}

/** Received items grouped by purpose, in the order each purpose first arrived. */
export function byPurpose<T extends { purpose: string }>(items: readonly T[]): [string, T[]][] {
  const groups = new Map<string, T[]>()
  for (const item of items) {
    const g = groups.get(item.purpose)
    if (g) g.push(item)
    else groups.set(item.purpose, [item])
  }
  return [...groups]
}

export const dataUrl = (img: PreparedImage): string => `data:${img.mimeType};base64,${img.data}`

export interface PendingImage extends PreparedImage {
  purpose: string
}

/** Screenshots of a new account: held in memory with provisional ids, uploaded after it is created. */
export function memoryScreenshots() {
  let seq = 0
  const state = reactive({ items: [] as (SlotImage & { prepared: PreparedImage })[] })
  const entry = (purpose: string, prepared: PreparedImage) => ({
    id: `pending-${++seq}`,
    purpose,
    src: dataUrl(prepared),
    prepared,
  })
  const ops: Required<ScreenshotOps> = {
    async add(purpose, images) {
      for (const img of images) state.items.push(entry(purpose, img))
    },
    async replace(image, next) {
      const at = state.items.findIndex((i) => i.id === image.id)
      if (at >= 0) state.items.splice(at, 1, entry(image.purpose, next))
    },
    async remove(image) {
      const at = state.items.findIndex((i) => i.id === image.id)
      if (at >= 0) state.items.splice(at, 1)
    },
    async move(image) {
      const next = movedEarlier(state.items, image.id)
      if (next) state.items.splice(0, state.items.length, ...next)
    },
  }
  return {
    state,
    ops,
    /** The images to upload after creation, in their order. */
    pending(): PendingImage[] {
      return state.items.map((i) => ({ purpose: i.purpose, data: i.prepared.data, mimeType: i.prepared.mimeType }))
    },
    clear() {
      state.items.splice(0)
    },
  }
}
