import { ElMessage, type MessageHandler } from 'element-plus'
import 'element-plus/es/components/message/style/css'
import { ApiError } from './errors'

export const GENERIC_NOTICE = '请求失败，请稍后重试'
export const NOTICE_DEDUP_MS = 2500

export interface Notice {
  type: 'error' | 'success' | 'warning' | 'info'
  message: string
  /** Identical notices share a key; a new one replaces the one on screen. */
  key?: string
}

export type NoticeSink = (notice: Notice) => void

const onScreen = new Map<string, MessageHandler>()

function elementSink(notice: Notice): void {
  if (notice.key) onScreen.get(notice.key)?.close()
  const handler = ElMessage({ type: notice.type, message: notice.message, grouping: false, offset: 16 })
  if (notice.key) {
    const key = notice.key
    onScreen.set(key, handler)
    setTimeout(() => {
      if (onScreen.get(key) === handler) onScreen.delete(key)
    }, 5000)
  }
}

let sink: NoticeSink = elementSink

/** Replaces where notices go (tests); returns the previous sink. */
export function setNoticeSink(next: NoticeSink): NoticeSink {
  const prev = sink
  sink = next
  return prev
}

const HAN = /[\u3400-\u9fff]/

/** A message written for users in Chinese is shown as is; anything else gets the generic text. */
export function noticeText(error: unknown): string {
  const message =
    error !== null && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string'
      ? (error as { message: string }).message
      : ''
  return HAN.test(message) ? message : GENERIC_NOTICE
}

const shownErrors = new WeakSet<ApiError>()
const lastShown = new Map<string, number>()

/** Forgets which notices were shown recently (a fresh start, as after a reload). */
export function forgetRecentNotices(): void {
  lastShown.clear()
}

export function noticeKey(error: ApiError): string {
  return `api:${error.status}:${error.code}:${error.message}`
}

/** Shows the error notice, at most once per error object and once per identical error within 2500 ms. */
export function showApiError(error: unknown): void {
  if (error instanceof ApiError) {
    if (shownErrors.has(error)) return
    shownErrors.add(error)
    const now = Date.now()
    for (const [k, at] of lastShown) if (now - at >= NOTICE_DEDUP_MS) lastShown.delete(k)
    const key = noticeKey(error)
    if (lastShown.has(key)) return
    lastShown.set(key, now)
    sink({ type: 'error', message: noticeText(error), key })
    return
  }
  sink({ type: 'error', message: noticeText(error) })
}

export function showSuccess(message: string): void {
  sink({ type: 'success', message })
}

/** Shows a warning; the same warning again within 2500 ms (two places telling one thing) is not repeated. */
export function showWarning(message: string): void {
  const key = `warning:${message}`
  const now = Date.now()
  const at = lastShown.get(key)
  if (at !== undefined && now - at < NOTICE_DEDUP_MS) return
  lastShown.set(key, now)
  sink({ type: 'warning', message, key })
}

/** Runs an action and shows the notice for anything it throws, without rethrowing. */
export async function runReporting<T>(action: () => Promise<T>): Promise<T | undefined> {
  try {
    return await action()
  } catch (e) {
    showApiError(e)
    return undefined
  }
}
