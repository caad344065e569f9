// For tests of local days: runs a file's tests in another time zone (dates read the zone anew).
import { afterAll, beforeAll } from 'vitest'

export function inTimeZone(zone: string): void {
  const before = process.env.TZ
  beforeAll(() => {
    process.env.TZ = zone
  })
  afterAll(() => {
    if (before === undefined) delete process.env.TZ
    else process.env.TZ = before
  })
}
