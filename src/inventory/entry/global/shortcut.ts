// Alt+N (Option+N on a Mac) opens the account entry from anywhere, but never over another dialog.
import { isShown } from '../dialog/keys'

export interface AltNKey {
  key: string
  code?: string
  altKey: boolean
  metaKey: boolean
  ctrlKey: boolean
  shiftKey: boolean
  isComposing?: boolean
  keyCode?: number
}

export function isEntryShortcut(e: AltNKey): boolean {
  if (!e.altKey || e.metaKey || e.ctrlKey || e.shiftKey) return false
  if (e.isComposing || e.keyCode === 229) return false
  // Option+N types a dead key on a Mac, so the physical key counts too.
  return e.code === 'KeyN' || e.key.toLowerCase() === 'n'
}

/** Any modal on screen: the kit's dialogs, drawers and message boxes all sit in an overlay. */
export function otherDialogOpen(root: ParentNode = document): boolean {
  const candidates = root.querySelectorAll('.el-overlay, [role="dialog"][aria-modal="true"], [role="alertdialog"]')
  for (const el of candidates) if (isShown(el)) return true
  return false
}
