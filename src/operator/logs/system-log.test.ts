import { describe, expect, it } from 'vitest'
import { droppedNote, headerNote, initialFilters, systemLogQuery } from './system-log'

describe('system log table rules', () => {
  it('starts the slow kinds on the records still pending', () => {
    expect(initialFilters('slow-requests')).toEqual({ handlingStatus: 'pending' })
    expect(initialFilters('operations')).toEqual({})
  })

  it('sends "全部" as no status and the days as instants', () => {
    const q = systemLogQuery({ handlingStatus: 'all', keyword: ' /auth ', fromDay: '2026-12-20', toDay: '2026-12-20' })
    expect(q.handlingStatus).toBeUndefined()
    expect(q.keyword).toBe('/auth')
    expect(new Date(String(q.to)).getTime() - new Date(String(q.from)).getTime()).toBe(24 * 3600 * 1000 - 1)
  })

  it('notes the collection settings, or that collection is off', () => {
    const on = { items: [], total: 0, enabled: true, thresholdMs: 1000, retentionHours: 72 }
    expect(headerNote('slow-requests', on)).toBe('记录超过 1000 ms 的接口，保留 72 小时')
    expect(headerNote('slow-sql', { ...on, thresholdMs: 200 })).toBe('记录超过 200 ms 的 SQL，保留 72 小时')
    expect(headerNote('slow-sql', { ...on, enabled: false })).toBe('当前存储模式不支持慢 SQL采集')
    expect(droppedNote('slow-requests', 3)).toBe('本次服务运行中有 3 条慢接口因队列已满或保存失败未能记录')
    expect(droppedNote('slow-requests', 0)).toBe('')
  })
})
