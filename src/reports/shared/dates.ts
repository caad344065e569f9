// Local calendar days and the header lines shared by the overview and the report.

const pad = (n: number) => String(n).padStart(2, '0')

/** A local date as year-month-day text. */
export function dayText(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

/** The local day `back` days before `now`. */
export function daysBefore(now: Date, back: number): string {
  return dayText(new Date(now.getFullYear(), now.getMonth(), now.getDate() - back))
}

/** The last seven days, today included. */
export function lastSevenDays(now: Date): { from: string; to: string } {
  return { from: daysBefore(now, 6), to: daysBefore(now, 0) }
}

/** Days from `from` to `to`, both counted. */
export function spanDays(from: string, to: string): number {
  return Math.round((Date.parse(to) - Date.parse(from)) / 86_400_000) + 1
}

/** "MM/DD HH:mm" in local time; the text as it came when it is no time. */
export function updatedText(at: string): string {
  const d = new Date(at)
  if (Number.isNaN(d.getTime())) return at
  return `${pad(d.getMonth() + 1)}/${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`
}
