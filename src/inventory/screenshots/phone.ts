// The desktop side of a phone upload: the address the phone opens, and the session that creates
// the upload, polls it every 1.5 s without overlapping, and deletes it on close.
import { reactive } from 'vue'
import { isApiError } from '@/core/api'
import { isEditablePurpose } from './purposes'
import { SENDABLE_TYPES } from './prepare'

export interface PhoneUpload {
  id: string
  token: string
  lanHosts: string[]
  /** The service's public web address, when one is set. */
  publicUrl?: string
}

export interface PhoneItem {
  purpose: string
  data: string
  mimeType: string
}

export interface PhonePoll {
  received: number
  items: PhoneItem[]
}

export const POLL_MS = 1500
const LOOPBACK = new Set(['localhost', '127.0.0.1', '[::1]', '::1'])

export interface PageLocation {
  protocol: string
  hostname: string
  host: string
  port: string
  origin: string
}

export function loopbackWarning(host: string): string {
  return `当前用 ${host} 打开，手机扫码打不开；请用电脑的局域网 IP 或正式域名打开工作台再扫码`
}

const hostPart = (h: string) => (h.includes(':') && !h.startsWith('[') ? `[${h}]` : h)

/** The page address for the phone, and the warning when a phone cannot reach it. */
export function phonePageAddress(loc: PageLocation, upload: PhoneUpload): { url: string; warning?: string } {
  const path = `/m/upload/${encodeURIComponent(upload.token)}`
  const publicBase = upload.publicUrl?.replace(/\/+$/, '')
  const web = loc.protocol === 'http:' || loc.protocol === 'https:'
  if (!web) {
    // Inside the desktop host the origin is a private scheme a phone cannot open.
    if (publicBase) return { url: publicBase + path }
    return { url: loc.origin + path, warning: loopbackWarning(loc.host || loc.protocol.replace(/:$/, '')) }
  }
  if (LOOPBACK.has(loc.hostname.toLowerCase())) {
    const lan = upload.lanHosts[0]
    if (lan) return { url: `${loc.protocol}//${hostPart(lan)}${loc.port ? `:${loc.port}` : ''}${path}` }
    if (publicBase) return { url: publicBase + path }
    return { url: loc.origin + path, warning: loopbackWarning(loc.host) }
  }
  return { url: loc.origin + path }
}

/** What the desktop takes from a poll: images of a known target and a sendable type only. */
export function acceptedItems(items: readonly PhoneItem[]): PhoneItem[] {
  return items.filter(
    (i) =>
      isEditablePurpose(i.purpose) &&
      (SENDABLE_TYPES as readonly string[]).includes(i.mimeType) &&
      typeof i.data === 'string' &&
      i.data.length > 0,
  )
}

export interface PhoneSessionDeps {
  create(): Promise<PhoneUpload>
  /** `after`: how many images this side already took. */
  poll(id: string, after: number): Promise<PhonePoll>
  remove(id: string): Promise<unknown>
  onItems(items: PhoneItem[]): void
}

export function phoneSession(deps: PhoneSessionDeps, intervalMs = POLL_MS) {
  const state = reactive({
    upload: null as PhoneUpload | null,
    received: 0,
    expired: false,
    creating: false,
  })
  let taken = 0
  let timer: ReturnType<typeof setInterval> | null = null
  let polling = false
  let generation = 0
  let closed = true

  async function tick(): Promise<void> {
    const upload = state.upload
    if (polling || state.expired || !upload || closed) return
    polling = true
    const gen = generation
    try {
      const answer = await deps.poll(upload.id, taken)
      if (gen !== generation) return
      const items = Array.isArray(answer.items) ? answer.items : []
      taken += items.length
      state.received = Math.max(Number(answer.received) || 0, taken)
      const accepted = acceptedItems(items)
      if (accepted.length) deps.onItems(accepted)
    } catch (e) {
      if (gen === generation && isApiError(e) && e.status === 404) state.expired = true
    } finally {
      polling = false
    }
  }

  async function create(): Promise<boolean> {
    state.creating = true
    const gen = ++generation
    try {
      const upload = await deps.create()
      if (closed || gen !== generation) {
        void deps.remove(upload.id).catch(() => undefined)
        return false
      }
      state.upload = upload
      state.received = 0
      state.expired = false
      taken = 0
      return true
    } catch {
      return false
    } finally {
      if (gen === generation) state.creating = false
    }
  }

  return {
    state,
    tick,
    /** Creates the upload and starts polling; false when it could not be created. */
    async open(): Promise<boolean> {
      closed = false
      if (!(await create())) {
        if (!closed) this.close()
        return false
      }
      timer ??= setInterval(() => void tick(), intervalMs)
      return true
    },
    /** Replaces an expired upload with a new one; the count starts again. */
    async refresh(): Promise<boolean> {
      if (state.creating || closed) return false
      const old = state.upload
      if (old && !state.expired) void deps.remove(old.id).catch(() => undefined)
      return create()
    },
    close(): void {
      closed = true
      generation++
      if (timer) clearInterval(timer)
      timer = null
      const upload = state.upload
      state.upload = null
      state.creating = false
      if (upload) void deps.remove(upload.id).catch(() => undefined)
    },
  }
}
