// Day counts and the scheduled-listing countdown; "now" is handed in by a clock refreshed every 30 s.
import { onScopeDispose, shallowRef, type ShallowRef } from 'vue'

export const CLOCK_INTERVAL_MS = 30_000
const DAY_MS = 86_400_000

/** Whole days since `time`, never below 0; undefined for a missing or unreadable time. */
export function daysSince(time: unknown, now: number): number | undefined {
  if (typeof time !== 'string' || !time) return undefined
  const at = Date.parse(time)
  if (Number.isNaN(at)) return undefined
  return Math.max(0, Math.floor((now - at) / DAY_MS))
}

export function countdownText(at: string, now: number): string {
  const left = Date.parse(at) - now
  if (Number.isNaN(left)) return ''
  if (left <= 0) return '已到点，等待执行'
  const m = Math.ceil(left / 60_000)
  const d = Math.floor(m / 1440)
  const h = Math.floor((m % 1440) / 60)
  if (d > 0) return `还有 ${d} 天 ${h} 小时`
  if (h > 0) return `还有 ${h} 小时 ${m % 60} 分`
  return `还有 ${m} 分`
}

const pad = (n: number) => String(n).padStart(2, '0')

/** MM-DD HH:mm, with the year in front when not the current one. */
export function scheduleTime(at: string, now: number): string {
  const d = new Date(at)
  if (Number.isNaN(d.getTime())) return ''
  const text = `${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`
  return d.getFullYear() === new Date(now).getFullYear() ? text : `${d.getFullYear()}-${text}`
}

/** A ref holding the current time, refreshed every 30 s while the calling scope lives. */
export function useNow(interval = CLOCK_INTERVAL_MS): ShallowRef<number> {
  const now = shallowRef(Date.now())
  const timer = setInterval(() => (now.value = Date.now()), interval)
  onScopeDispose(() => clearInterval(timer))
  return now
}
