import { describe, expect, it } from 'vitest'
import { defaultCompare, nextSorting, pageButtons, pageSizeChoices, pageSlice, sortRows } from './rows'
import type { TableColumn } from './types'

type R = { v: unknown; name?: string }
const col: TableColumn<R>[] = [{ key: 'v', sorter: true }]
const vs = (rows: R[]) => rows.map((r) => r.v)

describe('default comparison', () => {
  it.each([
    [[3, null, 1], false, [null, 1, 3]],
    [[3, null, 1], true, [3, 1, null]],
    [[undefined, null, 2], false, [undefined, null, 2]],
    [[10, 9, 100], false, [9, 10, 100]],
    [['账号10', '账号2', '账号1'], false, ['账号1', '账号2', '账号10']],
    [['b', 'a', 'B'], false, ['a', 'b', 'B']],
    [['王者', '安卓', '测试'], false, ['安卓', '测试', '王者']],
  ])('sorts %j (desc=%s) as %j', (input, desc, expected) => {
    expect(vs(sortRows(input.map((v) => ({ v })), [{ id: 'v', desc }], col))).toEqual(expected)
  })

  it('treats two absent values as equal and compares mixed kinds as text', () => {
    expect(defaultCompare(null, undefined)).toBe(0)
    expect(defaultCompare('10', 9)).toBeGreaterThan(0)
  })

  it('uses a custom comparator, keeps equal rows stable and leaves rows alone without a sorter', () => {
    const rows: R[] = [
      { v: 1, name: 'a' },
      { v: 2, name: 'b' },
      { v: 1, name: 'c' },
    ]
    const byV: TableColumn<R>[] = [{ key: 'v', sorter: (a, b) => (a.v as number) - (b.v as number) }, { key: 'name' }]
    expect(sortRows(rows, [{ id: 'v', desc: true }], byV).map((r) => r.name)).toEqual(['b', 'a', 'c'])
    expect(sortRows(rows, [{ id: 'name', desc: true }], byV)).toBe(rows)
  })

  it('sorts leaves inside column groups', () => {
    const grouped: TableColumn<R>[] = [{ key: 'g', children: [{ key: 'v', sorter: true }] }]
    expect(vs(sortRows([{ v: 2 }, { v: 1 }], [{ id: 'v', desc: false }], grouped))).toEqual([1, 2])
  })
})

describe('paging helpers', () => {
  it('cycles a header through ascending, descending and unsorted', () => {
    expect(nextSorting([], 'a')).toEqual([{ id: 'a', desc: false }])
    expect(nextSorting([{ id: 'a', desc: false }], 'a')).toEqual([{ id: 'a', desc: true }])
    expect(nextSorting([{ id: 'a', desc: true }], 'a')).toEqual([])
    expect(nextSorting([{ id: 'b', desc: true }], 'a')).toEqual([{ id: 'a', desc: false }])
  })

  it.each([
    [1, 1, [1]],
    [1, 0, [1]],
    [1, 3, [1, 2, 3]],
    [1, 10, [1, 2, 'gap', 10]],
    [5, 10, [1, 'gap', 4, 5, 6, 'gap', 10]],
    [3, 10, [1, 2, 3, 4, 'gap', 10]],
    [10, 10, [1, 'gap', 9, 10]],
    [4, 7, [1, 'gap', 3, 4, 5, 'gap', 7]],
  ])('page %i of %i shows %j', (current, count, buttons) => {
    expect(pageButtons(current, count)).toEqual(buttons)
  })

  it('offers the given sizes plus the current one, ascending, once each', () => {
    expect(pageSizeChoices(undefined, 20)).toEqual([10, 20, 50, 100])
    expect(pageSizeChoices([50, 10], 30)).toEqual([10, 30, 50])
  })

  it('cuts rows to the page', () => {
    const rows = Array.from({ length: 45 }, (_, i) => i)
    expect(pageSlice(rows, { pageIndex: 2, pageSize: 20 })).toEqual([40, 41, 42, 43, 44])
  })
})
