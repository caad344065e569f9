// The one wrapper of the desktop bridge. Screens use these functions, never the raw bridge.

export interface HostBridge {
  desktop: boolean
  platform: string
  invoke(operation: string, args?: Record<string, unknown>): Promise<unknown>
}

declare global {
  interface Window {
    __QC_HOST__?: HostBridge
  }
}

export interface Size {
  width: number
  height: number
}
export interface Position {
  x: number
  y: number
}

function bridge(): HostBridge | undefined {
  if (typeof window === 'undefined') return undefined
  const b = window.__QC_HOST__
  return b && b.desktop === true && typeof b.invoke === 'function' ? b : undefined
}

export function isDesktop(): boolean {
  return bridge() !== undefined
}

/** "linux" / "macos" / "windows" in the desktop host, "web" in a browser. */
export function platformName(): string {
  const b = bridge()
  return b && typeof b.platform === 'string' && b.platform ? b.platform : 'web'
}

/** A build setting the desktop host hands to the page (its own, overridable at run time); undefined in a browser. */
export function hostSetting(name: string): string | undefined {
  const b = bridge() as (HostBridge & { settings?: Record<string, unknown> }) | undefined
  const value = b?.settings?.[name]
  return typeof value === 'string' && value ? value : undefined
}

/** Marks the page with its platform so styles can follow the window chrome. */
export function markPlatform(doc: Document = document): void {
  doc.documentElement.dataset.platform = platformName()
}

async function call<T>(operation: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge()
  if (!b) throw new Error(`not running in the desktop host: ${operation}`)
  return (await b.invoke(operation, args)) as T
}

/** Runs a window operation in the host; in a browser there is no window to drive, so it does nothing. */
async function windowOp(operation: string, args?: Record<string, unknown>): Promise<void> {
  if (!bridge()) return
  await call<null>(operation, args)
}

export const hostWindow = {
  unmaximize: () => windowOp('window.unmaximize'),
  maximize: () => windowOp('window.maximize'),
  toggleMaximize: () => windowOp('window.toggleMaximize'),
  center: () => windowOp('window.center'),
  show: () => windowOp('window.show'),
  setMinSize: (size: Size) => windowOp('window.setMinSize', { width: size.width, height: size.height }),
  setSize: (size: Size) => windowOp('window.setSize', { width: size.width, height: size.height }),
  setResizable: (value: boolean) => windowOp('window.setResizable', { value }),
  setMaximizable: (value: boolean) => windowOp('window.setMaximizable', { value }),
  async innerSize(): Promise<Size> {
    if (!bridge()) return { width: window.innerWidth, height: window.innerHeight }
    return call<Size>('window.innerSize')
  },
  async outerPosition(): Promise<Position> {
    if (!bridge()) return { x: window.screenX, y: window.screenY }
    return call<Position>('window.outerPosition')
  },
  async isMaximized(): Promise<boolean> {
    return bridge() ? Boolean(await call('window.isMaximized')) : false
  },
  async isVisible(): Promise<boolean> {
    return bridge() ? Boolean(await call('window.isVisible')) : document.visibilityState === 'visible'
  },
}

/** Opens a link outside the app: the system browser in the host, a new tab in a browser. */
export async function openExternal(url: string): Promise<void> {
  if (bridge()) {
    await call<null>('opener.open', { url })
    return
  }
  window.open(url, '_blank', 'noopener,noreferrer')
}

/**
 * Opens a link of another program (the login machine's "vavidod://open"): through the host's opener in
 * the desktop, by navigating the page in a browser so the browser hands it to the system.
 */
export async function openAppLink(url: string): Promise<void> {
  if (bridge()) {
    await call<null>('opener.open', { url })
    return
  }
  window.location.href = url
}

/** Releases a native resource the host handed out (an update object). */
export async function releaseResource(rid: number): Promise<void> {
  if (!bridge()) return
  await call<null>('resources.release', { rid })
}

/** The application's version: the host's own in the desktop, the interface's build otherwise. */
export async function appVersion(): Promise<string> {
  if (bridge()) return String(await call('app.version'))
  return import.meta.env.VITE_APP_VERSION ?? '0.0.0'
}

export interface UpdateProgress {
  phase: 'started' | 'progress' | 'finished'
  chunkLength?: number
  contentLength?: number
}

export const updater = {
  /** The available release, or null. A browser has nothing to update. */
  async check(): Promise<unknown> {
    return bridge() ? call<unknown>('updater.check') : null
  },
  async downloadAndInstall(onProgress?: (p: UpdateProgress) => void): Promise<void> {
    if (!bridge()) throw new Error('在浏览器中无法安装更新')
    const off = onProgress ? onHostEvent('updater.progress', (p) => onProgress(p as UpdateProgress)) : () => {}
    try {
      await call<null>('updater.downloadAndInstall')
    } finally {
      off()
    }
  },
}

/** Restarts the application: the host process in the desktop, a reload in a browser. */
export async function restartApp(): Promise<void> {
  if (bridge()) {
    await call('process.restart')
    return
  }
  window.location.reload()
}

/** Listens to a host event; returns the function that stops listening. */
export function onHostEvent(name: string, handler: (payload: unknown) => void): () => void {
  const listener = (e: Event) => {
    const detail = (e as CustomEvent<{ event?: string; payload?: unknown }>).detail
    if (detail && detail.event === name) handler(detail.payload)
  }
  window.addEventListener('qc-host', listener)
  return () => window.removeEventListener('qc-host', listener)
}
