// The login dialog's wait: every 3 s it reads the stores and takes the one it waits for, until
// that store is signed in or the dialog closes. One timer at most, and a failed read just waits
// for the next tick.
import type { Store } from '../types'

export const LOGIN_POLL_MS = 3000

export interface LoginPollDeps {
  fetch(): Promise<Store[]>
  onChange(store: Store): void
  onVerified(store: Store): void
  setTimer?: (fn: () => void, ms: number) => unknown
  clearTimer?: (handle: unknown) => void
}

export function createLoginPoll(deps: LoginPollDeps) {
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms))
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>))
  let timer: unknown = null
  let id = ''
  let run = 0

  function stop(): void {
    run++
    if (timer !== null) clearTimer(timer)
    timer = null
  }

  function schedule(mine: number): void {
    if (timer !== null) clearTimer(timer)
    timer = setTimer(() => {
      timer = null
      void tick(mine)
    }, LOGIN_POLL_MS)
  }

  async function tick(mine: number): Promise<void> {
    let found: Store | undefined
    try {
      found = (await deps.fetch()).find((s) => s.id === id)
    } catch {
      found = undefined
    }
    if (mine !== run) return
    if (found) deps.onChange(found)
    if (found?.connectionStatus === 'verified') {
      stop()
      deps.onVerified(found)
      return
    }
    schedule(mine)
  }

  /** Waits for this store; a wait already running is replaced. */
  function start(store: Store): void {
    stop()
    id = store.id
    if (store.connectionStatus === 'verified') return
    schedule(run)
  }

  return { start, stop, running: () => timer !== null }
}
