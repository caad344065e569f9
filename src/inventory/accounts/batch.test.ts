import { describe, expect, it } from 'vitest'
import type { GameAccount } from '../types'
import { batchOutcome, batchRequest, type BatchForm } from './batch'

const rows = [
  { id: 'a', number: 'A1', version: 3 },
  { id: 'b', number: 'A2', version: 7 },
] as GameAccount[]
const form = (f: Partial<BatchForm>): BatchForm => ({
  scope: 'selection',
  distributionTagIds: [],
  priceMode: 'set',
  priceValue: '',
  tagMode: 'add',
  tagIds: [],
  distributionTagId: null,
  ...f,
})

describe('batch requests', () => {
  it.each([
    ['price', { scope: 'tag', priceValue: '10' }, { ok: false, message: '请选择分发标签' }],
    ['price', { scope: 'tag', distributionTagIds: ['dt1'], priceMode: 'percent', priceValue: ' -5 ' }, { ok: true, body: { distributionTagIds: ['dt1'], priceChange: { mode: 'percent', value: '-5' } } }],
    ['price', { priceValue: '120.5' }, { ok: true, body: { items: [{ id: 'a', version: 3 }, { id: 'b', version: 7 }], priceChange: { mode: 'set', value: '120.5' } } }],
    ['price', { priceValue: 'abc' }, { ok: false, message: '请输入有效的数值' }],
    ['tags', { tagMode: 'add' }, { ok: false, message: '请选择账号标签' }],
    ['tags', { tagMode: 'set' }, { ok: true, body: { items: [{ id: 'a', version: 3 }, { id: 'b', version: 7 }], tagIds: [], tagMode: 'set' } }],
    ['edit', { distributionTagId: '' }, { ok: true, body: { items: [{ id: 'a', version: 3 }, { id: 'b', version: 7 }], distributionTagId: '' } }],
    ['edit', {}, { ok: false, message: '请选择分发标签' }],
  ] as const)('%s %j', (mode, f, expected) => {
    expect(batchRequest(mode, form(f as Partial<BatchForm>), rows)).toEqual(expected)
  })

  it('names failed items from the answer, else the passed rows, else the id', () => {
    const o = batchOutcome(
      [
        { id: 'a', success: true },
        { id: 'b', success: false, reason: '版本已变化' },
        { id: 'z', success: false, number: 'Z9' },
        { id: 'q', success: false },
      ],
      rows,
    )
    expect(o).toEqual({
      success: 1,
      failed: [
        { label: 'A2', reason: '版本已变化' },
        { label: 'Z9', reason: '修改失败' },
        { label: 'q', reason: '修改失败' },
      ],
      empty: false,
    })
    expect(batchOutcome([], rows).empty).toBe(true)
  })
})
