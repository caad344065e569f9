import { describe, expect, it } from 'vitest'
import { cascaderPath, cascaderWrites, checkNumberRange, outsideMonths, valueText } from './display'
import type { CascaderNode, FilterItemEntry, FilterSchemaItem } from './types'

const entry = (options: unknown[]) => ({ options }) as FilterItemEntry

const tree: CascaderNode[] = [
  {
    label: '手游',
    value: 'mobile',
    children: [
      {
        label: '王者',
        value: 1,
        field: 'gameId',
        children: [
          { label: '安卓', value: 'a', field: 'serverId' },
          { label: '苹果', value: 'i', field: 'serverId' },
        ],
      },
    ],
  },
  { label: '端游', value: 'pc', field: 'kind', selectable: false, children: [{ label: '魔兽', value: 2, field: 'gameId' }] },
]
const keys = ['kind', 'gameId', 'serverId']

describe('filter value texts', () => {
  const options = [
    { value: 1, label: '一' },
    { value: 2, label: '二' },
  ]
  it.each([
    [{ type: 'select', field: 'v', multiple: true }, { v: [1, '2', 9] }, '一、二、9'],
    [{ type: 'radio', field: 'v' }, { v: '1' }, '一'],
    [{ type: 'input', field: 'v' }, { v: 'abc' }, 'abc'],
    [{ type: 'number-range', fields: ['a', 'b'] }, { a: 0, b: 5 }, '0 ~ 5'],
    [{ type: 'number-range', fields: ['a', 'b'] }, { a: 3 }, '≥ 3'],
    [{ type: 'date-range', fields: ['a', 'b'] }, { b: '2026-01-02' }, '≤ 2026-01-02'],
    [{ type: 'select', field: 'v' }, { v: '' }, ''],
    [{ type: 'cascader', fields: keys }, { gameId: 1, serverId: 'i' }, '手游 / 王者 / 苹果'],
    [{ type: 'cascader', fields: keys }, { kind: 'pc', gameId: 2 }, '端游 / 魔兽'],
    [{ type: 'cascader', fields: keys }, { gameId: 1 }, '手游 / 王者'],
    [{ type: 'cascader', fields: keys }, { gameId: 3 }, ''],
  ] as [FilterSchemaItem, Record<string, unknown>, string][])('%j with %j reads %j', (item, state, text) => {
    expect(valueText(item, entry(item.type === 'cascader' ? tree : options), state)).toBe(text)
  })

  it('writes every cascader key from the picked path and empties the rest', () => {
    const path = cascaderPath(tree, { kind: 'pc', gameId: 2 }, keys)
    expect(cascaderWrites(path, keys)).toEqual({ kind: 'pc', gameId: 2, serverId: undefined })
    expect(cascaderWrites([tree[0]!, tree[0]!.children![0]!], keys)).toEqual({ kind: undefined, gameId: 1, serverId: undefined })
  })
})

describe('number range check', () => {
  const base: FilterSchemaItem = { type: 'number-range', fields: ['lo', 'hi'] }
  const rejectSwap = (s: Record<string, unknown>) => (s.lo as number) <= (s.hi as number) || '最低价不能高于最高价'
  it.each([
    [{ min: 0, max: 100 }, -1, 5, '请输入 0 ~ 100 之间的数字'],
    [{ min: 0 }, 5, 1000, null],
    [{ min: 0 }, -5, '', '请输入 0 ~ +∞ 之间的数字'],
    [{ max: 10 }, '', 11, '请输入 -∞ ~ 10 之间的数字'],
    [{ validation: rejectSwap }, 5, 3, '最低价不能高于最高价'],
    [{ validation: () => false }, 5, 3, '区间范围无效'],
    [{ validation: () => '' }, 5, 3, '区间范围无效'],
    [{ validation: rejectSwap }, 3, 5, null],
    [{ validation: () => false }, 5, '', null],
    [{}, '', '', null],
  ] as [Partial<FilterSchemaItem>, unknown, unknown, string | null][])('%j with %j ~ %j', (extra, a, b, message) => {
    const result = checkNumberRange({ ...base, ...extra }, a, b, { other: 1 })
    if (message === null) expect(result.ok).toBe(true)
    else expect(result).toEqual({ ok: false, message })
  })

  it('passes the whole state with both bounds to the validation', () => {
    let seen: unknown
    checkNumberRange({ type: 'number-range', fields: ['p.lo', 'p.hi'], validation: (s) => ((seen = s), true) }, 1, 2, { q: 'x' })
    expect(seen).toEqual({ q: 'x', p: { lo: 1, hi: 2 } })
  })
})

describe('date range span', () => {
  const start = new Date(2026, 0, 15)
  it.each([
    [new Date(2027, 0, 15), false],
    [new Date(2027, 0, 16), true],
    [new Date(2025, 0, 15), false],
    [new Date(2025, 0, 14), true],
  ])('12 months from 2026-01-15: %s disabled=%s', (day, disabled) => {
    expect(outsideMonths(start, 12, day)).toBe(disabled)
  })
  it('limits nothing before a start is picked or without months', () => {
    expect(outsideMonths(null, 12, new Date(2040, 0, 1))).toBe(false)
    expect(outsideMonths(start, undefined, new Date(2040, 0, 1))).toBe(false)
  })
  it('keeps month ends inside shorter months', () => {
    expect(outsideMonths(new Date(2026, 0, 31), 1, new Date(2026, 1, 28))).toBe(false)
    expect(outsideMonths(new Date(2026, 0, 31), 1, new Date(2026, 2, 1))).toBe(true)
  })
})
