// Formatting shared by tables and screens. Empty means null, undefined or the empty string.

export const EMPTY_TEXT = '—'

export function isEmptyCell(value: unknown): boolean {
  return value === null || value === undefined || value === ''
}

/** Any value as cell text, "—" when empty. */
export function displayText(value: unknown): string {
  return isEmptyCell(value) ? EMPTY_TEXT : String(value)
}

function toDate(value: unknown): Date | null {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value
  if (typeof value === 'number' || typeof value === 'string') {
    // A bare "YYYY-MM-DD" is a calendar day: read it as local midnight, not as UTC.
    const day = typeof value === 'string' ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(value) : null
    // Only text shaped like a date counts; "180" is no year 180.
    if (typeof value === 'string' && !day && !/^\d{4}[-/]\d{1,2}[-/]\d{1,2}([T ]|$)/.test(value)) return null
    const d = day ? new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3])) : new Date(value)
    return Number.isNaN(d.getTime()) ? null : d
  }
  return null
}

const dateFormat = new Intl.DateTimeFormat('zh-CN', { year: 'numeric', month: '2-digit', day: '2-digit' })
const dateTimeFormat = new Intl.DateTimeFormat('zh-CN', {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
})

/** Local date in the zh-CN style ("2026/03/05"); text that is no date is shown as it came. */
export function formatDate(value: unknown): string {
  if (isEmptyCell(value)) return EMPTY_TEXT
  const d = toDate(value)
  return d ? dateFormat.format(d) : String(value)
}

/** Local date and time in the zh-CN style ("2026/03/05 14:07:09"). */
export function formatDateTime(value: unknown): string {
  if (isEmptyCell(value)) return EMPTY_TEXT
  const d = toDate(value)
  return d ? dateTimeFormat.format(d) : String(value)
}

/** Money travels as decimal text; "¥" + two decimals, or "¥" + the raw text when it is no number. */
export function formatMoney(value: unknown): string {
  if (isEmptyCell(value)) return EMPTY_TEXT
  const text = String(value).trim()
  const n = typeof value === 'number' ? value : text === '' ? Number.NaN : Number(text)
  return Number.isFinite(n) ? `¥${n.toFixed(2)}` : `¥${String(value)}`
}

const pad2 = (n: number) => String(n).padStart(2, '0')

/**
 * A date-only value as the local calendar day "YYYY-MM-DD": a stored instant is the day it falls
 * on here (at UTC+8 "2026-10-31T16:00:00Z" is 11-01), a bare day stays itself; "" for empty or
 * unreadable values.
 */
export function localDay(value: unknown): string {
  if (isEmptyCell(value)) return ''
  if (typeof value === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(value)) return localDayStart(value) ? value : ''
  const d = toDate(value)
  return d ? `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}` : ''
}

/** The instant a local calendar day starts, as ISO 8601, to store a day picked here; null for "" or no real day. */
export function localDayStart(day: string | null | undefined): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day ?? '')
  if (!m) return null
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]))
  return d.getDate() === Number(m[3]) && d.getMonth() === Number(m[2]) - 1 ? d.toISOString() : null
}
