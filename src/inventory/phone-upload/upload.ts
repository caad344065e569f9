// The phone page's list of pictures: each keeps its target and state; they go strictly one after
// another, and a 404 ends the upload for good.
import { reactive } from 'vue'
import { isApiError } from '@/core/api'
import { prepareImage, type PreparedImage } from '../screenshots/prepare'

export type PictureState = 'uploading' | 'done' | 'failed'

export interface Picture {
  key: number
  file: File
  preview: string
  purpose: string
  state: PictureState
}

export interface PhonePageDeps {
  send(image: PreparedImage & { purpose: string }): Promise<unknown>
  prepare?(file: File): Promise<PreparedImage>
  previewOf?(file: File): string
  release?(url: string): void
}

export function phonePage(deps: PhonePageDeps) {
  const prepare = deps.prepare ?? ((f: File) => prepareImage(f))
  const previewOf = deps.previewOf ?? ((f: File) => URL.createObjectURL(f))
  const release = deps.release ?? ((u: string) => URL.revokeObjectURL(u))
  const state = reactive({ pictures: [] as Picture[], expired: false })
  const queue: Picture[] = []
  let running: Promise<void> | null = null
  let seq = 0

  async function uploadOne(p: Picture): Promise<void> {
    if (state.expired) {
      p.state = 'failed'
      return
    }
    try {
      const image = await prepare(p.file)
      await deps.send({ ...image, purpose: p.purpose })
      p.state = 'done'
    } catch (e) {
      p.state = 'failed'
      if (isApiError(e) && e.status === 404) state.expired = true
    }
  }

  function drain(): Promise<void> {
    running ??= (async () => {
      while (queue.length) await uploadOne(queue.shift()!)
      running = null
    })()
    return running
  }

  return {
    state,
    counts: () => ({ done: state.pictures.filter((p) => p.state === 'done').length, total: state.pictures.length }),
    /** Chosen pictures go to the front of the list, with the target chosen now. */
    add(files: File[], purpose: string): Promise<void> {
      const added = files.map((file) =>
        reactive<Picture>({ key: ++seq, file, preview: previewOf(file), purpose, state: 'uploading' }),
      )
      state.pictures.unshift(...added)
      queue.push(...added)
      return drain()
    },
    retry(p: Picture): Promise<void> {
      if (state.expired || p.state !== 'failed') return Promise.resolve()
      p.state = 'uploading'
      queue.push(p)
      return drain()
    },
    markExpired() {
      state.expired = true
    },
    dispose() {
      for (const p of state.pictures) release(p.preview)
    },
  }
}
