import { computed, onScopeDispose, ref, watch, type Ref } from 'vue'
import type { InitPhase } from '../identity/initializer'

export const LOADER_STEPS = ['验证登录状态', '同步角色与权限', '加载权限菜单', '注册页面路由'] as const
export const STEP_MIN_MS = 200
export const RETRY_MS = 3000

/** Pages that stand on their own and never wait for the menu. */
export const BARE_PATHS = ['/login', '/register', '/select-workspace', '/change-initial-credentials', '/no-access']

export function isBarePage(path: string, isPublic: boolean, startedOnPhonePage: boolean): boolean {
  return startedOnPhonePage || isPublic || BARE_PATHS.includes(path)
}

export interface LoaderSource {
  phase: () => InitPhase
  progress: () => number
  menuLoading: () => boolean
  bare: () => boolean
}

/**
 * The start-up loader: open while a menu load runs or the content waits for the identity; its steps
 * tick off one at a time, each shown for at least 200 ms.
 */
export function useStartupLoader(src: LoaderSource) {
  const open = ref(false)
  const done = ref(0)
  const hidden = computed(() => !src.bare() && src.phase() !== 'ready')
  let ticker: ReturnType<typeof setInterval> | undefined

  const stopTicker = () => {
    if (ticker) clearInterval(ticker)
    ticker = undefined
  }
  const maybeClose = () => {
    if (!open.value) return
    if (src.phase() === 'error' || (src.bare() && !src.menuLoading())) {
      open.value = false
    } else if (done.value >= LOADER_STEPS.length && src.phase() === 'ready' && !src.menuLoading()) {
      open.value = false
    }
    if (!open.value) stopTicker()
  }
  const tick = () => {
    if (done.value < Math.min(src.progress(), LOADER_STEPS.length)) done.value++
    maybeClose()
  }

  watch(
    () => [src.phase(), src.progress(), src.menuLoading(), src.bare(), hidden.value] as const,
    () => {
      const wanted = (src.menuLoading() || hidden.value) && src.phase() !== 'error'
      if (wanted && !open.value && !(src.bare() && !src.menuLoading())) {
        open.value = true
        done.value = 0
      }
      if (open.value && !ticker) ticker = setInterval(tick, STEP_MIN_MS)
      maybeClose()
    },
    { immediate: true },
  )
  onScopeDispose(stopTicker)

  return { open, done, hidden }
}

/** While the service is unreachable, navigation is re-run every 3 s until it answers. */
export function useUnreachableRetry(active: Ref<boolean>, retry: () => void) {
  let timer: ReturnType<typeof setTimeout> | undefined
  const cancel = () => {
    if (timer) clearTimeout(timer)
    timer = undefined
  }
  watch(
    active,
    (on) => {
      cancel()
      if (on) timer = setTimeout(() => {
        timer = undefined
        retry()
      }, RETRY_MS)
    },
    { immediate: true },
  )
  onScopeDispose(cancel)
}
