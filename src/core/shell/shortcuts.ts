// Window-wide keyboard shortcuts. They work inside input fields too, so the matcher looks at the
// physical key and the modifiers only.

export type ShortcutId = 'search' | 'entry' | 'help'

export interface Shortcut {
  id: ShortcutId
  label: string
  description: string
  keys: string[]
}

export function isMacUserAgent(ua: string): boolean {
  return /Macintosh|MacIntel|MacPPC|Mac68K/.test(ua)
}

export interface ShortcutContext {
  mac: boolean
  /** Tenant workspace kind and the right to create accounts: the account entry is offered. */
  canEnterAccount: boolean
}

/** The shortcuts as the dialog lists them. */
export function shortcutList(ctx: ShortcutContext): Shortcut[] {
  const mod = ctx.mac ? 'Command' : 'Ctrl'
  const alt = ctx.mac ? 'Option' : 'Alt'
  const list: Shortcut[] = [{ id: 'search', label: '快速搜索', description: '搜索页面、账号与功能', keys: [mod, 'K'] }]
  if (ctx.canEnterAccount)
    list.push({
      id: 'entry',
      label: '录入账号',
      description: '在任意页面打开录入弹窗，只填基础信息即可保存入库',
      keys: [alt, 'N'],
    })
  list.push({ id: 'help', label: '查看快捷键', description: '打开本页快捷键说明', keys: [mod, '/'] })
  return list
}

export function keysText(keys: readonly string[]): string {
  return keys.join('+')
}

export interface KeyInput {
  key: string
  code?: string
  metaKey: boolean
  ctrlKey: boolean
  altKey: boolean
  shiftKey: boolean
  isComposing?: boolean
}

/** Which shortcut a key press means, or null. */
export function matchShortcut(e: KeyInput, ctx: ShortcutContext): ShortcutId | null {
  const mod = ctx.mac ? e.metaKey : e.ctrlKey
  const key = e.key.toLowerCase()
  if (mod && !e.altKey && (key === 'k' || e.code === 'KeyK')) return 'search'
  // Option+N types a dead key on a Mac, so the physical key decides.
  if (ctx.canEnterAccount && e.altKey && !e.metaKey && !e.ctrlKey && (e.code === 'KeyN' || key === 'n')) return 'entry'
  if (mod && (key === '/' || e.code === 'Slash')) {
    if (e.isComposing || e.altKey || e.shiftKey) return null
    return 'help'
  }
  return null
}

type Handler = () => void
const handlers = new Map<ShortcutId, Handler>()

/**
 * Lets the feature behind a shortcut (the global search, the account entry) take it over.
 * Returns the function that gives it back.
 */
export function onShortcut(id: ShortcutId, handler: Handler): () => void {
  handlers.set(id, handler)
  return () => {
    if (handlers.get(id) === handler) handlers.delete(id)
  }
}

/** Runs the handler of a shortcut; false when no feature has taken it. */
export function runShortcut(id: ShortcutId): boolean {
  const h = handlers.get(id)
  if (!h) return false
  h()
  return true
}
