// The order panels' remembered state and their address adoption.
import { onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue'
import { useRoute } from 'vue-router'
import { useIdentityStore } from '@/core/identity'
import { accountChanged } from '../channels'

function storage(): Storage | null {
  try {
    return window.localStorage
  } catch {
    return null
  }
}

/** Status boxes remembered per user under `prefix` + actor; a known `status` of the address is added. */
export function useRememberedStatuses(prefix: string, all: readonly string[], defaults: readonly string[]): Ref<string[]> {
  const identity = useIdentityStore()
  const who = () => String(identity.identity?.actorId ?? identity.identity?.username ?? '')
  const read = (): string[] => {
    try {
      const v = JSON.parse(storage()?.getItem(prefix + who()) ?? 'null')
      if (Array.isArray(v)) return all.filter((s) => v.includes(s))
    } catch {
      // a damaged entry falls back to the defaults
    }
    return [...defaults]
  }
  const chosen = ref<string[]>(read())
  const asked = useRoute()?.query?.status
  if (typeof asked === 'string' && all.includes(asked) && !chosen.value.includes(asked))
    chosen.value = all.filter((s) => s === asked || chosen.value.includes(s))
  watch(chosen, (v) => storage()?.setItem(prefix + who(), JSON.stringify(v)), { deep: true })
  return chosen
}

export function useHiddenColumns(prefix: string): Ref<string[]> {
  const identity = useIdentityStore()
  const key = () => `${prefix}-hidden-columns:${String(identity.identity?.actorId ?? identity.identity?.username ?? '')}`
  let initial: string[] = []
  try {
    const v = JSON.parse(storage()?.getItem(key()) ?? '[]')
    if (Array.isArray(v)) initial = v.map(String)
  } catch {
    initial = []
  }
  const hidden = ref<string[]>(initial)
  watch(hidden, (v) => storage()?.setItem(key(), JSON.stringify(v)), { deep: true })
  return hidden
}

/** Reloads 300 ms after the last edit of `source`, and whenever an account changed. */
export function useDebouncedReload(source: () => unknown, reload: (toFirstPage: boolean) => void): void {
  let timer: ReturnType<typeof setTimeout> | undefined
  watch(source, () => {
    clearTimeout(timer)
    timer = setTimeout(() => reload(true), 300)
  }, { deep: true })
  let stop: (() => void) | undefined
  onMounted(() => {
    stop = accountChanged.subscribe(() => reload(false))
    reload(true)
  })
  onBeforeUnmount(() => {
    clearTimeout(timer)
    stop?.()
  })
}

export const addressKeyword = (): string => {
  const k = useRoute()?.query?.keyword
  return typeof k === 'string' ? k : ''
}
