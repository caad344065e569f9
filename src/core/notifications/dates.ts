// Day headings and relative times of the notification center, in local time.

function localMidnight(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime()
}

/** Whole days between the local midnights of two instants (daylight saving kept in mind). */
export function daysBetween(earlier: Date, later: Date): number {
  return Math.round((localMidnight(later) - localMidnight(earlier)) / 86_400_000)
}

function parse(value: string | Date): Date | null {
  const d = value instanceof Date ? value : new Date(value)
  return Number.isNaN(d.getTime()) ? null : d
}

/** "今天", "昨天", "<m>月<d>日" in the current year, else "<y>年<m>月<d>日". */
export function dayHeading(value: string | Date, now: Date): string {
  const d = parse(value)
  if (!d) return String(value)
  const days = daysBetween(d, now)
  if (days === 0) return '今天'
  if (days === 1) return '昨天'
  const md = `${d.getMonth() + 1}月${d.getDate()}日`
  return d.getFullYear() === now.getFullYear() ? md : `${d.getFullYear()}年${md}`
}

const pad = (n: number) => String(n).padStart(2, '0')

/** "刚刚", "<n> 分钟前", "<n> 小时前" on the same day, otherwise "HH:MM". */
export function relativeTime(value: string | Date, now: Date): string {
  const d = parse(value)
  if (!d) return String(value)
  const ms = now.getTime() - d.getTime()
  if (ms < 60_000) return '刚刚'
  if (ms < 3_600_000) return `${Math.floor(ms / 60_000)} 分钟前`
  if (daysBetween(d, now) === 0) return `${Math.floor(ms / 3_600_000)} 小时前`
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`
}

export interface DayGroup<T> {
  heading: string
  items: T[]
}

/** Consecutive items with the same heading form one group. */
export function groupByDay<T extends { createdAt: string }>(items: readonly T[], now: Date): DayGroup<T>[] {
  const groups: DayGroup<T>[] = []
  for (const item of items) {
    const heading = dayHeading(item.createdAt, now)
    const last = groups[groups.length - 1]
    if (last && last.heading === heading) last.items.push(item)
    else groups.push({ heading, items: [item] })
  }
  return groups
}
