import { watch, type WatchStopHandle } from 'vue'
import type { Router } from 'vue-router'
import { hostWindow, isDesktop } from './index'

export const SIGNIN_SIZE = { width: 800, height: 600 }
export const WORKBENCH_MIN_SIZE = { width: 1152, height: 720 }
export const SHOW_FALLBACK_MS = 3000

export type WindowOps = Pick<
  typeof hostWindow,
  'unmaximize' | 'maximize' | 'center' | 'show' | 'setMinSize' | 'setSize' | 'setResizable' | 'setMaximizable'
>

export const isSignInPath = (path: string) => path === '/login' || path === '/register'

/** The steps of one arrangement; the first failing step ends it. */
export async function arrange(ops: WindowOps, signIn: boolean): Promise<void> {
  if (signIn) {
    await ops.unmaximize()
    await ops.setMinSize(SIGNIN_SIZE)
    await ops.setSize(SIGNIN_SIZE)
    await ops.setResizable(false)
    await ops.setMaximizable(false)
    await ops.center()
  } else {
    await ops.setResizable(true)
    await ops.setMaximizable(true)
    await ops.setMinSize(WORKBENCH_MIN_SIZE)
    await ops.maximize()
  }
}

/**
 * Arranges the window whenever the route changes between the sign-in screens and the rest, one
 * arrangement after another, and shows the window once after the first (or after 3 s in any case).
 */
export function followRouteWithWindow(
  router: Router,
  ops: WindowOps = hostWindow,
  desktop: boolean = isDesktop(),
): WatchStopHandle {
  if (!desktop) return () => {}
  let queue: Promise<void> = Promise.resolve()
  let shown = false
  let timer: ReturnType<typeof setTimeout> | undefined
  const show = async () => {
    if (shown) return
    try {
      await ops.show()
      shown = true
      if (timer) clearTimeout(timer)
    } catch {
      // the fallback timer tries again
    }
  }
  let first = true
  return watch(
    () => isSignInPath(router.currentRoute.value.path),
    (signIn) => {
      const isFirst = first
      first = false
      if (isFirst) timer = setTimeout(() => void show(), SHOW_FALLBACK_MS)
      queue = queue
        .then(() => arrange(ops, signIn))
        .catch(() => undefined)
        .then(() => (isFirst ? show() : undefined))
    },
    { immediate: true },
  )
}
