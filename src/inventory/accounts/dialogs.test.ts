import { describe, expect, it } from 'vitest'
import type { AttributeSchema } from '@/catalogue/types'
import type { GameAccount } from '../types'
import { batchOutcome, batchRequest, type BatchForm } from './batch'
import { exportFields } from './exporting'
import { afterGameChange, attributeItems, flattenValues } from './schema'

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

describe('export fields', () => {
  it('joins chosen keys in column order, drops cost without the right, and says none when empty', () => {
    expect(exportFields(['sellingPrice', 'uid', 'costPrice'], true)).toBe('uid,costPrice,sellingPrice')
    expect(exportFields(['costPrice'], false)).toBe('none')
    expect(exportFields([], true)).toBe('none')
  })
})

describe('attribute filters', () => {
  const schema: AttributeSchema = {
    groups: [{ id: 'g-off', name: '停用', sortOrder: 0, enabled: false }],
    definitions: [
      { id: 'skin', groupId: '', label: '皮肤', valueType: 'option_list', enabled: true, filterable: true, sortOrder: 1, rules: {} },
      { id: 'vip', groupId: '', label: '贵族', valueType: 'number', enabled: true, filterable: true, sortOrder: 2, rules: { integer: true, max: 10 } },
      { id: 'heroes', groupId: '', label: '英雄数', valueType: 'number', enabled: true, filterable: true, sortOrder: 3, rules: { integer: true, max: 200 } },
      { id: 'face', groupId: '', label: '可改名', valueType: 'boolean', enabled: true, filterable: true, sortOrder: 4, rules: {} },
      { id: 'note', groupId: '', label: '区服说明', valueType: 'string', enabled: true, filterable: true, sortOrder: 5, rules: {} },
      { id: 'hidden', groupId: 'g-off', label: '停用组', valueType: 'string', enabled: true, filterable: true, sortOrder: 6, rules: {} },
      { id: 'when', groupId: '', label: '时间', valueType: 'datetime', enabled: true, filterable: true, sortOrder: 7, rules: {} },
      { id: 'nf', groupId: '', label: '不筛', valueType: 'string', enabled: true, filterable: false, sortOrder: 8, rules: {} },
    ] as AttributeSchema['definitions'],
    options: [
      { id: 'o1', attributeId: 'skin', code: '', label: '星元', category: '传说', enabled: true, sortOrder: 1 },
      { id: 'o2', attributeId: 'skin', code: '', label: '旧', category: '', enabled: true, sortOrder: 2 },
      { id: 'o3', attributeId: 'skin', code: '', label: '停', category: '', enabled: false, sortOrder: 3 },
    ],
  }

  it('builds one more-filter per usable definition with the right kind', () => {
    const items = attributeItems(schema)
    expect(items.map((i) => [i.type, i.field ?? i.fields?.join(',')])).toEqual([
      ['select', 'attribute.skin'],
      ['select', 'attribute.vip'],
      ['number-range', 'attributeMin.heroes,attributeMax.heroes'],
      ['select', 'attribute.face'],
      ['input', 'attribute.note'],
    ])
    expect((items[0]!.options as { label: string }[]).map((o) => o.label)).toEqual(['传说 / 星元', '旧'])
    expect((items[1]!.options as { label: string }[]).slice(0, 2).map((o) => o.label)).toEqual(['Lv.0', 'Lv.1'])
    expect(items[1]!.options).toHaveLength(11)
    expect(items[4]!.placeholder).toBe('请输入区服说明')
    expect(items.every((i) => i.more)).toBe(true)
  })

  it('flattens dotted keys and drops attribute filters and carried-over children on a game change', () => {
    expect(flattenValues({ attribute: { skin: 'o1' }, attributeMin: { heroes: 5 }, q: 'x', tags: ['a', 'b'] })).toEqual({
      'attribute.skin': 'o1',
      'attributeMin.heroes': '5',
      q: 'x',
      tags: 'a,b',
    })
    const prev = { gameId: 'g1', accountType: 'AQ', serverId: 's1', 'attribute.skin': 'o1', q: 'x' }
    expect(afterGameChange(prev, { ...prev, gameId: 'g2' })).toEqual({ gameId: 'g2', q: 'x' })
    expect(afterGameChange(prev, { ...prev, gameId: 'g2', accountType: 'WX' })).toEqual({ gameId: 'g2', accountType: 'WX', q: 'x' })
    expect(afterGameChange(prev, { ...prev, q: 'y' })).toEqual({ ...prev, q: 'y' })
  })
})
