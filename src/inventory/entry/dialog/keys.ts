// Keyboard and remembered choices of the entry dialog.

export const CONTINUOUS_KEY = 'account-entry-continuous'

/** "连续创建" is on unless it was switched off; unreadable storage counts as never set. */
export function readContinuous(storage: Pick<Storage, 'getItem'> | null = safeStorage()): boolean {
  try {
    return storage?.getItem(CONTINUOUS_KEY) !== 'false'
  } catch {
    return true
  }
}

export function writeContinuous(on: boolean, storage: Pick<Storage, 'setItem'> | null = safeStorage()): void {
  try {
    storage?.setItem(CONTINUOUS_KEY, on ? 'true' : 'false')
  } catch {
    // a full or blocked storage only forgets the choice
  }
}

function safeStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null
  }
}

export interface KeyLike {
  key: string
  metaKey: boolean
  ctrlKey: boolean
  altKey?: boolean
  shiftKey?: boolean
  isComposing?: boolean
  keyCode?: number
}

/** An input method confirms its text with Enter; that press is no save. */
const composing = (e: KeyLike) => !!e.isComposing || e.keyCode === 229

/** Cmd+Enter on a Mac, Ctrl+Enter elsewhere. */
export function isSaveKey(e: KeyLike, mac: boolean): boolean {
  return e.key === 'Enter' && (mac ? e.metaKey : e.ctrlKey) && !composing(e)
}

export const saveKeyHint = (mac: boolean) => (mac ? '⌘' : 'Ctrl')

/** Shown on screen: neither it nor any parent is hidden. */
export function isShown(el: Element): boolean {
  for (let n: Element | null = el; n; n = n.parentElement) {
    if (n instanceof HTMLElement && (n.hidden || getComputedStyle(n).display === 'none')) return false
  }
  return true
}

/** A dialog over the given one (a question, the phone upload): its keys are not the entry's. */
export function dialogAbove(own: Element | null, root: ParentNode = document): boolean {
  for (const el of root.querySelectorAll('.el-overlay, [role="alertdialog"]')) {
    if (own && (el === own || el.contains(own) || own.contains(el))) continue
    if (isShown(el)) return true
  }
  return false
}
