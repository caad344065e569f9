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
