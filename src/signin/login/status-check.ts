// The sign-in page shows its form once the service answers. On a cold start at /login that check is
// started by the bootstrap, beside the loading of the page's own code, and the page takes it over.
import { getAuthStatusApi } from '../api'

let early: Promise<unknown> | undefined

/** Starts the check now; the sign-in page's first check takes this one. */
export function startStatusCheck(): void {
  early = getAuthStatusApi()
  // a failure is reported when the page takes it; until then it is not an unhandled one
  early.catch(() => undefined)
}

/** The check started at start-up (once), otherwise a new one. */
export function statusCheck(): Promise<unknown> {
  const p = early ?? getAuthStatusApi()
  early = undefined
  return p
}
