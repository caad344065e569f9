import { describe, expect, it, vi } from 'vitest'
import type { FilterSchemaItem } from '@/core/components'
import { buildSchema, type SchemaContext } from './schema'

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
