import { describe, expect, it } from 'vitest'
import { filterStats, statsHeader } from './stats'

const row = (path: string, avgMs: number) => ({ method: 'GET', path, count: 1, avgMs, p95Ms: avgMs, maxMs: avgMs, failures: 0, lastAt: '' })

describe('request statistics', () => {
  it('filters by path without regard to case and by the grade of the average', () => {
    const rows = [row('/Auth/me', 20), row('/stores', 300), row('/auth/login', 60)]
    expect(filterStats(rows, 'auth', '').map((r) => r.path)).toEqual(['/Auth/me', '/auth/login'])
    expect(filterStats(rows, '', 'C').map((r) => r.path)).toEqual(['/stores'])
    expect(filterStats(rows, 'auth', 'A').map((r) => r.path)).toEqual(['/auth/login'])
  })

  it('counts from the given time, else from the start of the service', () => {
    expect(statsHeader(undefined, (s) => s)).toMatch(/^统计服务启动以来的全部请求，等级按平均耗时：S 0–50ms、A 50–100ms/)
    expect(statsHeader('T', () => '2026-12-20 10:00:00')).toMatch(/^统计 2026-12-20 10:00:00 以来/)
  })
})
