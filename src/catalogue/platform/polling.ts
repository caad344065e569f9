// One timer per kind of reload: scheduling replaces the waiting one, nothing runs or is scheduled
// once the owner is closed, and cancel drops what waits.
export interface ReloadTimer {
  schedule(run: () => void, ms: number): void
  cancel(): void
  readonly waiting: boolean
}

export function createReloadTimer(isOpen: () => boolean): ReloadTimer {
  let handle: ReturnType<typeof setTimeout> | null = null
  const cancel = () => {
    if (handle !== null) clearTimeout(handle)
    handle = null
  }
  return {
    schedule(run, ms) {
      cancel()
      if (!isOpen()) return
      handle = setTimeout(() => {
        handle = null
        if (isOpen()) run()
      }, ms)
    },
    cancel,
    get waiting() {
      return handle !== null
    },
  }
}

/** Numbers requests so that only the latest one's answer is used. */
export function createLatest(): { next(): number; isLatest(n: number): boolean } {
  let current = 0
  return { next: () => ++current, isLatest: (n) => n === current }
}
