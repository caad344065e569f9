// The dialog submission guard: one submission at a time, holding the page's pending counter meanwhile.
import { computed, ref, type Ref, type WritableComputedRef } from 'vue'
import { usePageHooks, type PageHooks } from './page'

export interface DialogSubmission {
  /** The dialog's open flag: shown only while the page is active; frozen while submitting or hidden. */
  open: WritableComputedRef<boolean>
  submitting: Readonly<Ref<boolean>>
  /** Runs the task unless one is running; its result, or undefined when refused. Errors reach the caller. */
  submit<T>(task: () => Promise<T> | T): Promise<T | undefined>
}

export function createDialogSubmission(hooks: PageHooks, raw: Ref<boolean> = ref(false)): DialogSubmission {
  const submitting = ref(false)
  const open = computed({
    get: () => raw.value && hooks.active.value,
    set: (v: boolean) => {
      if (submitting.value || !hooks.active.value) return
      raw.value = v
    },
  })
  async function submit<T>(task: () => Promise<T> | T): Promise<T | undefined> {
    if (submitting.value) return undefined
    submitting.value = true
    hooks.raisePending()
    try {
      return await task()
    } finally {
      hooks.lowerPending()
      submitting.value = false
    }
  }
  return { open, submitting, submit }
}

/** Call during a screen's setup; binds the guard to the page it lives on. */
export function useDialogSubmission(raw?: Ref<boolean>): DialogSubmission {
  return createDialogSubmission(usePageHooks(), raw)
}
