// "收号付款时间" is typed as text and read as a local date-time; text that cannot be read is a
// field error and is never sent.
export const PAID_AT_MESSAGE = '收号付款时间格式不正确，请按「2026-11-25 14:30」填写'

const PATTERN = /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?:[T\s]+(\d{1,2}):(\d{2})(?::(\d{2}))?)?$/

export type PaidAtResult = { ok: true; value: string | null } | { ok: false; message: string }

/** Empty text: no time. Otherwise the ISO 8601 instant of the local date-time, or the error. */
export function readRecoveryPaidAt(text: string | null | undefined): PaidAtResult {
  const t = (text ?? '').trim()
  if (!t) return { ok: true, value: null }
  const m = PATTERN.exec(t)
  if (!m) return { ok: false, message: PAID_AT_MESSAGE }
  const [y, mo, d, h = 0, mi = 0, s = 0] = m.slice(1).map((v) => (v === undefined ? undefined : Number(v))) as number[]
  const date = new Date(y!, mo! - 1, d!, h, mi, s)
  // The Date constructor rolls over (Feb 30 → Mar 2); a rolled date was not a real one.
  const real =
    date.getFullYear() === y && date.getMonth() === mo! - 1 && date.getDate() === d && date.getHours() === h && date.getMinutes() === mi
  if (!real || y! < 1970 || y! > 2999) return { ok: false, message: PAID_AT_MESSAGE }
  return { ok: true, value: date.toISOString() }
}

/** Local date-time text "YYYY-MM-DDTHH:mm" of a stored instant; invalid or empty gives "". */
export function paidAtText(iso: string | null | undefined): string {
  if (!iso) return ''
  const d = new Date(iso)
  if (Number.isNaN(d.getTime())) return ''
  const p = (n: number) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`
}
