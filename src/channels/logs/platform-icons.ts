// The platforms' icons by code, read once per run of the program; a failed read is tried again at
// the next use.
import { shallowRef, type ShallowRef } from 'vue'
import { listPlatformsApi } from '../api'

const icons: ShallowRef<Record<string, string>> = shallowRef({})
let state: 'idle' | 'loading' | 'done' = 'idle'

export function usePlatformIcons(): ShallowRef<Record<string, string>> {
  if (state === 'idle') {
    state = 'loading'
    listPlatformsApi({ ignoreToast: true })
      .then((list) => {
        const map: Record<string, string> = {}
        for (const p of list) map[p.code ?? p.id] = p.iconUrl ?? ''
        icons.value = map
        state = 'done'
      })
      .catch(() => (state = 'idle'))
  }
  return icons
}
