import { describe, expect, it } from 'vitest'
import { pageParams, readItems, readListPage } from './list'

describe('list convention', () => {
  it('keeps the extra fields some lists add beside items and total', () => {
    const page = readListPage<{ id: number }>({ items: [{ id: 1 }], total: 41, summary: { count: 41 } })
    expect(page.items).toEqual([{ id: 1 }])
    expect(page.total).toBe(41)
    expect(page.summary).toEqual({ count: 41 })
  })

  it.each([
    [null], [[]], [{ total: 1 }], [{ items: {}, total: 1 }], [{ items: [] }], [{ items: [], total: '3' }],
    [{ items: [], total: -1 }], [{ items: [], total: Number.NaN }], [{ items: [], total: Infinity }],
  ])('rejects %o as INVALID_RESPONSE', (data) => {
    expect(() => readListPage(data)).toThrow(expect.objectContaining({ code: 'INVALID_RESPONSE', status: 0 }))
  })

  it('reads unpaged lists and clamps page parameters to 1-based whole numbers', () => {
    expect(readItems({ items: ['a'] })).toEqual(['a'])
    expect(() => readItems({ rows: [] })).toThrow()
    expect(pageParams(0, 0)).toEqual({ page: 1, pageSize: 1 })
    expect(pageParams(3)).toEqual({ page: 3, pageSize: 20 })
  })
})
