// The statistics screen's texts: the seven days a search trend covers, money and times.

/** The last seven days as month/day, the oldest first, the last one today (local time). */
export function lastSevenDays(today: Date = new Date()): string[] {
  const out: string[] = []
  for (let back = 6; back >= 0; back--) {
    const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - back)
    out.push(`${d.getMonth() + 1}/${d.getDate()}`)
  }
  return out
}

const pad = (n: number) => String(n).padStart(2, '0')

/** A date-time as local "YYYY-MM-DD HH:MM", or "—". */
export function localTime(iso: string | null | undefined): string {
  if (!iso) return '—'
  const d = new Date(iso)
  if (Number.isNaN(d.getTime())) return '—'
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`
}

/**
 * Loads numbered so that only the newest answer is taken: choosing another entry while an older
 * load runs drops the older answer.
 */
export function createLatest() {
  let n = 0
  return async function latest<T>(load: () => Promise<T>, apply: (value: T) => void): Promise<void> {
    const mine = ++n
    const value = await load()
    if (mine === n) apply(value)
  }
}
