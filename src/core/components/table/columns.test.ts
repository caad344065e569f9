import { describe, expect, it } from 'vitest'
import { cellValue, layoutColumns } from './columns'
import type { TableColumn } from './types'

const columns: TableColumn[] = [
  { key: 'id', title: '编号', width: 80 },
  {
    key: 'price',
    title: '价格',
    children: [
      { key: 'cost', title: '成本', width: 100 },
      { key: 'sale', title: '售价', width: 100 },
    ],
  },
  { key: 'actions', title: '操作', width: 160 },
  { key: 'name', title: '名称', width: 200, fixed: 'left' },
  { key: 'note', title: '备注', minWidth: 150, fixed: 'right' },
]

const keys = (l: { column: TableColumn }[]) => l.map((x) => x.column.key)

describe('column layout', () => {
  it('orders fixed sides, adds control widths to left offsets and stacks right offsets from the edge', () => {
    const { leaves } = layoutColumns(columns, { pinning: { left: ['id'] }, controlCount: 2 })
    expect(keys(leaves)).toEqual(['id', 'name', 'cost', 'sale', 'actions', 'note'])
    expect(leaves.map((l) => [l.fixed, l.offset, l.edge])).toEqual([
      ['left', 80, undefined],
      ['left', 160, true],
      [undefined, undefined, undefined],
      [undefined, undefined, undefined],
      ['right', 150, true],
      ['right', 0, undefined],
    ])
    expect(leaves.find((l) => l.column.key === 'actions')!.align).toBe('right')
  })

  it('keeps actions on the right even when pinned left', () => {
    const { leaves } = layoutColumns([{ key: 'actions' }, { key: 'a' }], { pinning: { left: ['actions'] } })
    expect(keys(leaves)).toEqual(['a', 'actions'])
    expect(leaves[1]!.fixed).toBe('right')
  })

  it('builds group header rows with spans and drops groups left without visible leaves', () => {
    const { headerRows } = layoutColumns(columns, { visibility: { cost: false } })
    expect(headerRows.map((r) => r.map((c) => [c.column.key, c.colSpan, c.rowSpan]))).toEqual([
      [
        ['name', 1, 2],
        ['id', 1, 2],
        ['price', 1, 1],
        ['actions', 1, 2],
        ['note', 1, 2],
      ],
      [['sale', 1, 1]],
    ])
    const flat = layoutColumns(columns, { visibility: { cost: false, sale: false } })
    expect(flat.headerRows).toHaveLength(1)
    expect(keys(flat.leaves)).toEqual(['name', 'id', 'actions', 'note'])
  })

  it('fixes a group with its leaves', () => {
    const { headerRows } = layoutColumns([{ key: 'g', fixed: 'left', children: [{ key: 'a', width: 50 }, { key: 'b', width: 60 }] }, { key: 'c' }], {
      controlCount: 1,
    })
    expect(headerRows[0]![0]).toMatchObject({ fixed: 'left', offset: 40, colSpan: 2, edge: true })
    expect(headerRows[1]!.map((c) => c.offset)).toEqual([40, 90])
  })

  it('reads a cell through its data path', () => {
    const row = { a: { b: [5, 6] }, k: 1 }
    expect(cellValue(row, { key: 'k' })).toBe(1)
    expect(cellValue(row, { key: 'x', dataIndex: ['a', 'b', '1'] })).toBe(6)
    expect(cellValue(row, { key: 'x', dataIndex: ['k', 'z'] })).toBeUndefined()
  })
})
