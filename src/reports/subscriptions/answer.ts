// A tab's one list answer: loads numbered so an older answer never replaces a newer one, and a
// successful write's answer taken in place of a reload.
import { ref, shallowRef, type Ref, type ShallowRef } from 'vue'

export interface LoadedAnswer<A> {
  answer: ShallowRef<A | null>
  loading: Ref<boolean>
  error: Ref<unknown>
  reload: () => Promise<void>
  adopt: (a: A) => void
}

export function useLoadedAnswer<A>(load: () => Promise<A>, onLoading: (busy: boolean) => void): LoadedAnswer<A> {
  const answer = shallowRef<A | null>(null)
  const loading = ref(false)
  const error = ref<unknown>(null)
  let seq = 0
  const busy = (v: boolean) => {
    loading.value = v
    onLoading(v)
  }
  async function reload(): Promise<void> {
    const mine = ++seq
    busy(true)
    try {
      const a = await load()
      if (mine === seq) {
        answer.value = a
        error.value = null
      }
    } catch (e) {
      if (mine === seq) error.value = e
    } finally {
      if (mine === seq) busy(false)
    }
  }
  function adopt(a: A): void {
    seq++
    busy(false)
    answer.value = a
    error.value = null
  }
  return { answer, loading, error, reload, adopt }
}
