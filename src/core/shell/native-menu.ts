// The native application menu of the desktop host on macOS: a plain model built from the shell's
// state, and the rebuilder that installs it at most once per 100 ms. Other platforms and the
// browser never build it.
import type { MenuNode } from './menu-tree'

export const PRODUCT_NAME = '晴川号商工作台'
export const PENDING_ACCOUNTS_PATH = '/accounts?status=待上架&accountStatus=正常'

export type NativeRole =
  | 'about'
  | 'services'
  | 'hide'
  | 'hideOthers'
  | 'showAll'
  | 'quit'
  | 'undo'
  | 'redo'
  | 'cut'
  | 'copy'
  | 'paste'
  | 'selectAll'
  | 'fullscreen'
  | 'minimize'
  | 'zoom'
  | 'bringAllToFront'

export type NativeAction =
  | { type: 'navigate'; path: string }
  | { type: 'switch'; tenantId: string }
  | { type: 'command'; name: 'check-update' | 'search' | 'back' | 'forward' | 'toggle-sidebar' | 'logout' | 'reload-workspaces' }

export type NativeItem =
  | { kind: 'action'; label: string; enabled: boolean; action: NativeAction; accelerator?: string }
  | { kind: 'standard'; role: NativeRole; label: string; version?: string }
  | { kind: 'submenu'; label: string; enabled: boolean; items: NativeItem[] }
  | { kind: 'separator' }

export interface NativeMenu {
  label: string
  items: NativeItem[]
}

export interface NativeWorkspaceItem {
  tenantId: string
  name: string
  roleName: string
}

export interface NativeMenuState {
  signedIn: boolean
  version: string
  canSwitchWorkspace: boolean
  /** The session works in a tenant workspace. */
  tenantKind: boolean
  workspaces: {
    loading: boolean
    loadFailed: boolean
    platform: { roleName: string } | null
    tenants: readonly NativeWorkspaceItem[]
  }
  blocked: boolean
  pending: boolean
  tree: readonly MenuNode[]
  canVisit(path: string): boolean
}

const SEP: NativeItem = { kind: 'separator' }

function std(role: NativeRole, label: string): NativeItem {
  return { kind: 'standard', role, label }
}

function act(label: string, action: NativeAction, enabled = true, accelerator?: string): NativeItem {
  return { kind: 'action', label, enabled, action, ...(accelerator ? { accelerator } : {}) }
}

function tidy(items: NativeItem[]): NativeItem[] {
  const out: NativeItem[] = []
  for (const i of items) {
    if (i.kind === 'separator' && (out.length === 0 || out[out.length - 1]!.kind === 'separator')) continue
    out.push(i)
  }
  while (out.length && out[out.length - 1]!.kind === 'separator') out.pop()
  return out
}

function withRole(name: string, role: string): string {
  return role ? `${name}（${role}）` : name
}

function switchItems(s: NativeMenuState): NativeItem[] {
  const ws = s.workspaces
  const on = !s.blocked
  if (ws.loading) return [act('正在加载身份', { type: 'command', name: 'reload-workspaces' }, false)]
  if (ws.loadFailed) return [act('身份加载失败', { type: 'command', name: 'reload-workspaces' }, on)]
  const items: NativeItem[] = []
  if (s.tenantKind && ws.platform) items.push(act(withRole('返回平台', ws.platform.roleName), { type: 'switch', tenantId: '' }, on))
  for (const t of ws.tenants) items.push(act(withRole(t.name, t.roleName), { type: 'switch', tenantId: t.tenantId }, on))
  if (!items.length) items.push(act('暂无可切换身份', { type: 'command', name: 'reload-workspaces' }, false))
  return items
}

function treeItems(nodes: readonly MenuNode[]): NativeItem[] {
  return tidy(
    nodes.map((n): NativeItem => {
      if (n.type === 'separator') return SEP
      if (n.type === 'item') return act(n.label, { type: 'navigate', path: n.path })
      return { kind: 'submenu', label: n.label, enabled: true, items: treeItems(n.children) }
    }),
  )
}

export function buildNativeMenu(s: NativeMenuState): NativeMenu[] {
  const product: NativeItem[] = [
    { kind: 'standard', role: 'about', label: `关于${PRODUCT_NAME}`, version: s.version },
    act('检查更新…', { type: 'command', name: 'check-update' }),
    SEP,
  ]
  if (s.signedIn) {
    if (s.canSwitchWorkspace) product.push({ kind: 'submenu', label: '切换身份', enabled: !s.blocked, items: switchItems(s) })
    product.push(act('个人资料', { type: 'navigate', path: '/settings/profile' }), SEP)
  }
  product.push(std('services', '服务'), SEP, std('hide', `隐藏${PRODUCT_NAME}`), std('hideOthers', '隐藏其他'))
  product.push(std('showAll', '全部显示'), SEP)
  if (s.signedIn) product.push(act('退出登录', { type: 'command', name: 'logout' }, !s.pending))
  product.push(std('quit', `退出${PRODUCT_NAME}`))

  const menus: NativeMenu[] = [
    { label: PRODUCT_NAME, items: tidy(product) },
    {
      label: '编辑',
      items: [std('undo', '撤销'), std('redo', '重做'), SEP, std('cut', '剪切'), std('copy', '拷贝'), std('paste', '粘贴'), std('selectAll', '全选')],
    },
  ]

  if (s.signedIn) {
    const go: NativeItem[] = []
    if (s.canVisit('/workbench')) go.push(act('工作台', { type: 'navigate', path: '/workbench' }))
    go.push(
      act('快速搜索…', { type: 'command', name: 'search' }),
      act('后退', { type: 'command', name: 'back' }, true, 'Command+['),
      act('前进', { type: 'command', name: 'forward' }, true, 'Command+]'),
    )
    const accounts: NativeItem[] = []
    if (s.canVisit('/accounts')) accounts.push(act('账号管理', { type: 'navigate', path: '/accounts' }))
    if (s.canVisit(PENDING_ACCOUNTS_PATH)) accounts.push(act('待上架账号', { type: 'navigate', path: PENDING_ACCOUNTS_PATH }))
    if (accounts.length) go.push(SEP, ...accounts)
    const tree = treeItems(s.tree)
    if (tree.length) go.push(SEP, ...tree)
    menus.push({ label: '前往', items: tidy(go) })
    menus.push({
      label: '显示',
      items: [act('切换侧边栏', { type: 'command', name: 'toggle-sidebar' }), SEP, std('fullscreen', '进入全屏幕')],
    })
  }

  menus.push({
    label: '窗口',
    items: [std('minimize', '最小化'), std('zoom', '缩放'), SEP, std('bringAllToFront', '全部置于顶层')],
  })
  return menus
}

export interface RebuilderDeps<H> {
  /** Installs a built menu and hands back what must be released later. */
  install(menu: NativeMenu[]): Promise<H>
  release(handle: H): void | Promise<void>
  intervalMs?: number
  now?: () => number
  setTimer?: (fn: () => void, ms: number) => unknown
  clearTimer?: (handle: unknown) => void
}

/**
 * Rebuilds the menu at most once per interval with the latest state. Each build is numbered; a
 * build overtaken by a newer one is released unused, and the previous menu is released only once
 * its successor is in place. Failures are ignored: the menu in place stays.
 */
export function createNativeMenuRebuilder<H>(deps: RebuilderDeps<H>) {
  const interval = deps.intervalMs ?? 100
  const now = deps.now ?? (() => Date.now())
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms))
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>))
  let latest: (() => NativeMenu[]) | null = null
  let timer: unknown = null
  let lastStart = -Infinity
  let counter = 0
  let current: H | null = null
  let disposed = false

  const releaseQuietly = (h: H) => {
    try {
      void Promise.resolve(deps.release(h)).catch(() => {})
    } catch {
      /* a failed release leaves nothing to do */
    }
  }

  async function build(): Promise<void> {
    timer = null
    const make = latest
    if (!make || disposed) return
    lastStart = now()
    const n = ++counter
    let handle: H
    try {
      handle = await deps.install(make())
    } catch {
      return
    }
    if (n !== counter || disposed) {
      releaseQuietly(handle)
      return
    }
    const previous = current
    current = handle
    if (previous !== null) releaseQuietly(previous)
  }

  /** Asks for a rebuild from the given state; bursts are folded into one build. */
  function request(make: () => NativeMenu[]): void {
    if (disposed) return
    latest = make
    if (timer !== null) return
    timer = setTimer(() => void build(), Math.max(0, lastStart + interval - now()))
  }

  function dispose(): void {
    disposed = true
    if (timer !== null) clearTimer(timer)
    timer = null
  }

  return {
    request,
    dispose,
    get builds() {
      return counter
    },
  }
}

/** How a built menu gets into the desktop host; chosen items come back through `onAction`. */
export interface NativeMenuInstaller<H = unknown> {
  install(menu: NativeMenu[], onAction: (action: NativeAction) => void): Promise<H>
  release(handle: H): void | Promise<void>
}

let installer: NativeMenuInstaller | null = null

/** The desktop host on macOS hands over how a built menu is installed; nothing else ever does. */
export function setNativeMenuInstaller(next: NativeMenuInstaller | null): void {
  installer = next
}

export function nativeMenuInstaller(): NativeMenuInstaller | null {
  return installer
}

export interface NativeActionTarget {
  navigate(path: string): void
  switchTenant(tenantId: string): void
  checkUpdate(): void
  search(): void
  back(): void
  forward(): void
  toggleSidebar(): void
  logout(): void
  reloadWorkspaces(): void
}

/** Carries out what a chosen menu item asks for. */
export function runNativeAction(action: NativeAction, target: NativeActionTarget): void {
  switch (action.type) {
    case 'navigate':
      return target.navigate(action.path)
    case 'switch':
      return target.switchTenant(action.tenantId)
    case 'command':
      switch (action.name) {
        case 'check-update':
          return target.checkUpdate()
        case 'search':
          return target.search()
        case 'back':
          return target.back()
        case 'forward':
          return target.forward()
        case 'toggle-sidebar':
          return target.toggleSidebar()
        case 'logout':
          return target.logout()
        case 'reload-workspaces':
          return target.reloadWorkspaces()
      }
  }
}
