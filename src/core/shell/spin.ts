import { getCurrentScope, onScopeDispose, ref, watch, type Ref } from 'vue'

/**
 * A spinner that follows `loading` but keeps turning at least `minMs` after loading began, so a
 * quick refresh still shows that something happened.
 */
export function useMinimumSpin(loading: () => boolean, minMs = 400): Ref<boolean> {
  const spinning = ref(false)
  let startedAt = 0
  let timer: ReturnType<typeof setTimeout> | null = null
  const clear = () => {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }
  watch(
    loading,
    (on) => {
      if (on) {
        clear()
        if (!spinning.value) startedAt = Date.now()
        spinning.value = true
        return
      }
      if (!spinning.value) return
      const left = startedAt + minMs - Date.now()
      if (left <= 0) spinning.value = false
      else {
        clear()
        timer = setTimeout(() => {
          timer = null
          spinning.value = false
        }, left)
      }
    },
    { immediate: true },
  )
  if (getCurrentScope()) onScopeDispose(clear)
  return spinning
}
