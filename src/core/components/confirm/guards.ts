// The two standard confirmations: discarding unsaved changes, and deleting.
import { watch, type Ref } from 'vue'
import { showApiError } from '@/core/api'
import { usePageHooks } from '../page'
import { createDialogSubmission } from '../submission'
import { confirm } from './confirm'
import type { ConfirmHandle } from './types'

export interface UnsavedGuardOptions {
  /** True while the form holds changes. */
  condition: () => boolean
  saving: () => boolean
  visible: Ref<boolean>
  onOk?: () => void
}

/** The function to call instead of closing a form dialog directly. */
export function unsavedChangesGuard(options: UnsavedGuardOptions): () => void {
  const close = () => {
    options.onOk?.()
    options.visible.value = false
  }
  return () => {
    if (options.saving()) return
    if (!options.condition()) {
      close()
      return
    }
    confirm({
      title: '放弃未保存的修改？',
      confirmText: '放弃修改',
      cancelText: '继续编辑',
      destructive: true,
      onConfirm: close,
    })
  }
}

export interface DeleteOptions {
  title?: string
  content?: string
  acknowledgement?: string
  okText?: string
  onDelete: () => unknown
}

let openDelete: ConfirmHandle | null = null

/** Call during setup; the returned function asks before deleting, within the page's submission guard. */
export function useDeleteConfirm(): (options: DeleteOptions) => ConfirmHandle {
  const hooks = usePageHooks()
  const guard = createDialogSubmission(hooks)
  let mine: ConfirmHandle | null = null
  watch(hooks.active, (active) => {
    if (!active && mine) {
      mine.close()
      mine = null
    }
  })
  return (options) => {
    openDelete?.close()
    const handle = confirm({
      title: options.title ?? '确认删除',
      content: options.content,
      acknowledgement: options.acknowledgement,
      confirmText: options.okText ?? '确认删除',
      destructive: true,
      onConfirm: () => guard.submit(async () => options.onDelete()),
      onError: showApiError,
      onCancel: () => undefined,
    })
    openDelete = mine = handle
    return handle
  }
}
