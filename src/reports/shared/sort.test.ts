import { describe, expect, it } from 'vitest'
import { sortRows, toggleSort } from './sort'

describe('report table sorting', () => {
  const rows = [
    { name: '乙', v: '5' },
    { name: '甲', v: null },
    { name: '丙', v: 5 },
    { name: '丁', v: '' },
    { name: '戊', v: -2 },
  ]
  it('puts empty values lowest and orders ties by name in either direction', () => {
    expect(sortRows(rows, { key: 'v', desc: true }).map((r) => r.name)).toEqual(['丙', '乙', '戊', '丁', '甲'])
    expect(sortRows(rows, { key: 'v', desc: false }).map((r) => r.name)).toEqual(['丁', '甲', '戊', '丙', '乙'])
  })
  it('sorts a new column descending and flips the sorted one', () => {
    expect(toggleSort({ key: 'a', desc: true }, 'b')).toEqual({ key: 'b', desc: true })
    expect(toggleSort({ key: 'b', desc: true }, 'b')).toEqual({ key: 'b', desc: false })
  })
})
