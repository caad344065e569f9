import { defineChannel } from '../events'
import { ApiError, connectionError, errorFromResponse } from './errors'
import { showApiError } from './notice'
import { checkKeySet, PUBLIC_KEYS_PATH, sealWithKey } from './seal'

export type QueryValue = string | number | boolean | null | undefined
export type QueryParams = Record<string, QueryValue | readonly QueryValue[]>

export interface RequestOptions {
  /** No error notice for this request; the error is still thrown. */
  ignoreToast?: boolean
  /** A 401 answer does not raise "auth-expired". */
  suppressAuthExpired?: boolean
  /** Called with the error before it is reported; true turns the notice off. */
  onResponseFailure?: (error: ApiError) => boolean | void
  /** "body": hand back the body as it came, without the JSON check. */
  responseReturn?: 'body'
  /** How a "body" answer is read; JSON when it parses, else text, by default. */
  responseType?: 'auto' | 'blob' | 'text'
  params?: QueryParams
  headers?: Record<string, string>
  signal?: AbortSignal
  /** How long the request may take before it counts as a connection failure; 15 s unless given. */
  timeout?: number
}

export const API_TIMEOUT_MS = 15000

/** A request answered that the session ended; the session sends the user to sign in once. */
export const authExpired = defineChannel<{ path: string; error: ApiError }>('auth-expired')

/** Paths under /auth/ whose 401 still means the session ended. */
const SESSION_AUTH_PATHS = new Set([
  '/auth/tenant',
  '/auth/workspaces',
  '/auth/me',
  '/auth/change-initial-credentials',
  '/auth/logout',
])

/**
 * Paths whose answer replaces the session token (the service ends the old one). A 401 for a request
 * that was under way meanwhile was sent with the replaced token: the session did not expire.
 */
const TOKEN_REPLACING_PATHS = new Set(['/auth/tenant', '/auth/login', '/auth/change-initial-credentials'])
let tokenGeneration = 0
let tokenReplacements = 0

export function raisesAuthExpired(path: string, status: number, options: RequestOptions = {}): boolean {
  if (status !== 401 || options.suppressAuthExpired) return false
  const p = path.split(/[?#]/, 1)[0] ?? ''
  return !p.startsWith('/auth/') || SESSION_AUTH_PATHS.has(p)
}

function configuredBase(): string {
  const base = (import.meta.env.VITE_API_BASE as string | undefined) ?? '/api/v1'
  return base.replace(/\/+$/, '')
}

let apiBase = configuredBase()

/** The service's base address: "/api/v1" on the interface's own origin unless the build names another. */
export function setApiBase(base: string): void {
  apiBase = base.replace(/\/+$/, '')
}

export function buildUrl(path: string, params?: QueryParams): string {
  const query = new URLSearchParams()
  for (const [k, v] of Object.entries(params ?? {})) {
    const values = Array.isArray(v) ? v : [v]
    for (const item of values) if (item !== null && item !== undefined) query.append(k, String(item))
  }
  const qs = query.toString()
  const sep = path.includes('?') ? '&' : '?'
  return apiBase + path + (qs ? sep + qs : '')
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) }
  } catch {
    return { ok: false }
  }
}

interface Payload {
  body?: BodyInit
  contentType?: string
}

async function send(method: string, path: string, payload: Payload, options: RequestOptions): Promise<unknown> {
  // The service refuses state changes without this header (or a JSON body): other sites cannot send it.
  const headers: Record<string, string> = { Accept: 'application/json', 'X-QC-Client': 'workbench' }
  if (payload.contentType) headers['Content-Type'] = payload.contentType
  Object.assign(headers, options.headers)

  const controller = new AbortController()
  const timer = setTimeout(() => controller.abort(), options.timeout ?? API_TIMEOUT_MS)
  const outer = options.signal
  const onOuterAbort = () => controller.abort()
  outer?.addEventListener('abort', onOuterAbort)
  try {
    let response: Response
    try {
      response = await fetch(buildUrl(path, options.params), {
        method,
        headers,
        body: payload.body,
        credentials: 'include',
        signal: controller.signal,
      })
    } catch {
      throw connectionError()
    }
    if (response.ok) {
      if (response.status === 204) return undefined
      if (options.responseReturn === 'body') {
        if (options.responseType === 'blob') return await response.blob()
        const text = await response.text()
        if (options.responseType === 'text') return text
        const parsed = parseJson(text)
        return parsed.ok ? parsed.value : text
      }
      const parsed = parseJson(await response.text())
      if (!parsed.ok || parsed.value === null || typeof parsed.value !== 'object') throw connectionError()
      return parsed.value
    }
    let body: unknown = undefined
    try {
      const parsed = parseJson(await response.text())
      if (parsed.ok) body = parsed.value
    } catch {
      // an unreadable error body carries nothing of use
    }
    throw errorFromResponse(response.status, body)
  } catch (e) {
    if (e instanceof ApiError) throw e
    throw connectionError()
  } finally {
    clearTimeout(timer)
    outer?.removeEventListener('abort', onOuterAbort)
  }
}

async function request<T>(method: string, path: string, payload: Payload, options: RequestOptions): Promise<T> {
  const replacesToken = TOKEN_REPLACING_PATHS.has(path.split(/[?#]/, 1)[0] ?? '')
  const generation = tokenGeneration
  if (replacesToken) tokenReplacements++
  let replacing = replacesToken
  const endReplacing = () => {
    if (!replacing) return
    replacing = false
    tokenReplacements--
    tokenGeneration++
  }
  try {
    return (await send(method, path, payload, options)) as T
  } catch (e) {
    endReplacing()
    const error = e instanceof ApiError ? e : connectionError()
    const staleToken = !replacesToken && error.status === 401 && (generation !== tokenGeneration || tokenReplacements > 0)
    let quiet = Boolean(options.ignoreToast) || staleToken
    if (options.onResponseFailure) {
      try {
        if (options.onResponseFailure(error) === true) quiet = true
      } catch {
        // a faulty failure hook must not hide the original error
      }
    }
    if (!staleToken && raisesAuthExpired(path, error.status, options)) authExpired.emit({ path, error })
    if (!quiet) showApiError(error)
    throw error
  } finally {
    endReplacing()
  }
}

/** Fetches the key set afresh (it is never cached), checks it and seals the body to it. */
async function sealBody(body: unknown, options: RequestOptions): Promise<string> {
  const keySet = await request<unknown>('GET', PUBLIC_KEYS_PATH, {}, { ignoreToast: options.ignoreToast })
  return sealWithKey(body, checkKeySet(keySet))
}

function jsonPayload(body: unknown): Payload {
  return body === undefined ? {} : { body: JSON.stringify(body), contentType: 'application/json' }
}

export const api = {
  get<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
    return request<T>('GET', path, {}, options)
  },
  delete<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
    return request<T>('DELETE', path, {}, options)
  },
  async post<T = unknown>(path: string, body?: unknown, options: RequestOptions = {}): Promise<T> {
    return request<T>('POST', path, jsonPayload(body), options)
  },
  async put<T = unknown>(path: string, body?: unknown, options: RequestOptions = {}): Promise<T> {
    return request<T>('PUT', path, jsonPayload(body), options)
  },
  async patch<T = unknown>(path: string, body?: unknown, options: RequestOptions = {}): Promise<T> {
    return request<T>('PATCH', path, jsonPayload(body), options)
  },
  /** Seals the body to the service's key and POSTs it; a sealing failure is thrown before anything is sent. */
  async postSealed<T = unknown>(path: string, body: unknown, options: RequestOptions = {}): Promise<T> {
    const token = await sealBody(body, options)
    return request<T>('POST', path, { body: token, contentType: 'application/jose' }, options)
  },
  async patchSealed<T = unknown>(path: string, body: unknown, options: RequestOptions = {}): Promise<T> {
    const token = await sealBody(body, options)
    return request<T>('PATCH', path, { body: token, contentType: 'application/jose' }, options)
  },
}

/** The options with the "Idempotency-Key" header set when a key is given. */
export function withIdempotencyKey(key: string | null | undefined, options: RequestOptions = {}): RequestOptions {
  if (!key) return options
  return { ...options, headers: { ...options.headers, 'Idempotency-Key': key } }
}

/** A fresh key for one opening of a form; every submission from that opening reuses it. */
export function newIdempotencyKey(): string {
  const c = globalThis.crypto
  if (c && typeof c.randomUUID === 'function') return c.randomUUID()
  const b = new Uint8Array(16)
  c.getRandomValues(b)
  b[6] = (b[6]! & 0x0f) | 0x40
  b[8] = (b[8]! & 0x3f) | 0x80
  const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('')
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`
}
