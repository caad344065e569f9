import type { VNodeChild } from 'vue'

export type ConfirmTone = 'danger' | 'info' | 'success' | 'warning'

export interface ConfirmOptions {
  title: string
  description?: string
  /** A text or a renderable piece shown below the title. */
  content?: string | (() => VNodeChild)
  tone?: ConfirmTone
  icon?: unknown
  /** Text beside a checkbox that must be ticked before confirming. */
  acknowledgement?: string
  confirmText?: string | (() => string)
  cancelText?: string
  hideCancel?: boolean
  destructive?: boolean
  onConfirm?: () => unknown
  onCancel?: () => void
  onError?: (error: unknown) => void
}

export interface ConfirmHandle {
  close(): void
}

export const REMOVE_AFTER_MS = 200
