import { describe, expect, it, vi } from 'vitest'
import type { FilterSchemaItem } from '@/core/components'
import type { AttributeSchema } from '@/catalogue/types'
import { afterGameChange, attributeItems, buildSchema, flattenValues, type SchemaContext } from './schema'

function context(rights: string[], onManageDictionary?: SchemaContext['onManageDictionary']): SchemaContext {
  return {
    can: (key) => rights.includes(key),
    isAdmin: false,
    self: 'me',
    games: [],
    servers: [],
    employees: [],
    dictionary: [
      { id: 'qq-group', type: 'recovery_channel', label: 'QQ群', enabled: true },
      { id: 'old', type: 'recovery_channel', label: '旧渠道', enabled: false },
      { id: 'hot', type: 'account_tag', label: '热门', enabled: true },
    ],
    platforms: [],
    onManageDictionary,
  }
}

const withAction = (items: FilterSchemaItem[]) => items.filter((i) => i.action).map((i) => [i.label, i.action!.label])

describe('dictionary selects of the inventory filters', () => {
  it('offer the manager entry on exactly the three dictionary selects, each on its own type', () => {
    const open = vi.fn()
    const items = buildSchema(context(['account.view', 'dictionary-items.view'], open))
    expect(withAction(items)).toEqual([
      ['收号渠道', '管理标签和渠道'],
      ['账号标签', '管理标签和渠道'],
      ['分发标签', '管理标签和渠道'],
    ])
    for (const i of items.filter((i) => i.action)) i.action!.onSelect()
    expect(open.mock.calls).toEqual([['recovery_channel'], ['account_tag'], ['distribution_tag']])
    const channels = items.find((i) => i.field === 'recoveryChannelId')!
    expect(channels.options).toEqual([{ value: 'qq-group', label: 'QQ群' }])
  })

  it.each([
    ['a user without dictionary-items.view', ['account.view'], vi.fn()],
    ['a screen that opens no manager', ['account.view', 'dictionary-items.view'], undefined],
  ])('offer no entry to %s', (_, rights, open) => {
    expect(withAction(buildSchema(context(rights, open)))).toEqual([])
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
