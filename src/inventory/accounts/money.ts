// Money on the wire is decimal text; sums and the margin are worked in integer cents.

/** "180.00" → 18000; null when empty or not a decimal number. Fractions beyond cents are rounded half up. */
export function toCents(value: unknown): number | null {
  if (typeof value !== 'string' && typeof value !== 'number') return null
  const text = String(value).trim()
  const m = /^([+-]?)(\d+)(?:\.(\d*))?$/.exec(text)
  if (!m) return null
  const [, sign, whole, frac = ''] = m
  const padded = (frac + '000').slice(0, 3)
  let cents = Number(whole) * 100 + Number(padded.slice(0, 2))
  if (Number(padded[2]) >= 5) cents += 1
  if (!Number.isSafeInteger(cents)) return null
  return sign === '-' && cents !== 0 ? -cents : cents
}

export function fromCents(cents: number): string {
  const sign = cents < 0 ? '-' : ''
  const abs = Math.abs(cents)
  return `${sign}${Math.floor(abs / 100)}.${String(abs % 100).padStart(2, '0')}`
}

export function sumMoney(values: unknown[]): string {
  let total = 0
  for (const v of values) total += toCents(v) ?? 0
  return fromCents(total)
}

/** Asking price minus cost, two decimals; absent unless both are set. */
export function expectedProfit(sellingPrice: unknown, costPrice: unknown): string | undefined {
  const s = toCents(sellingPrice)
  const c = toCents(costPrice)
  if (s === null || c === null) return undefined
  return fromCents(s - c)
}

export type MarginTone = 'success' | 'warning' | 'danger'

export interface Margin {
  percent: number
  /** Bar fill, 0 to 100. */
  fill: number
  tone: MarginTone
  profit: string
}

export function margin(sellingPrice: unknown, costPrice: unknown): Margin | null {
  const s = toCents(sellingPrice)
  const c = toCents(costPrice)
  if (s === null || c === null || s <= 0) return null
  const percent = Math.round(((s - c) * 100) / s)
  const tone: MarginTone = percent >= 30 ? 'success' : percent >= 10 ? 'warning' : 'danger'
  return { percent: percent === 0 ? 0 : percent, fill: Math.min(100, Math.max(0, percent)), tone, profit: fromCents(s - c) }
}

/** Paid minus payable when a recovery order was overpaid. */
export function overpaid(paid: unknown, payable: unknown): string | undefined {
  const p = toCents(paid)
  const q = toCents(payable)
  if (p === null || q === null) return undefined
  return fromCents(p - q)
}
