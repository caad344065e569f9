// `confirm` shows a confirmation dialog outside the screens; it removes itself after closing.
import { createVNode, render, type AppContext } from 'vue'
import ConfirmDialog from './ConfirmDialog.vue'
import { REMOVE_AFTER_MS, type ConfirmHandle, type ConfirmOptions } from './types'

let sharedContext: AppContext | null = null

/** Lets dialogs see the application's plugins (locale, stores); called once at start. */
export function setConfirmContext(context: AppContext | null): void {
  sharedContext = context
}

export function confirm(options: ConfirmOptions, context: AppContext | null = sharedContext): ConfirmHandle {
  const host = document.createElement('div')
  document.body.appendChild(host)
  let removed = false
  const remove = () => {
    if (removed) return
    removed = true
    render(null, host)
    host.remove()
  }
  const vnode = createVNode(ConfirmDialog, {
    options,
    onClosed: () => setTimeout(remove, REMOVE_AFTER_MS),
  })
  vnode.appContext = context
  render(vnode, host)
  return {
    close() {
      ;(vnode.component?.exposed as { close?: () => void } | null)?.close?.()
    },
  }
}
