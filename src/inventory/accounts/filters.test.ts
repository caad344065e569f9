import { describe, expect, it } from 'vitest'
import {
  adoptFromQuery,
  columnsStorageKey,
  decodeStates,
  effectiveTab,
  encodeStates,
  filtersStorageKey,
  normaliseFilters,
  readStoredFilters,
  toggleState,
  visibleTabs,
} from './filters'

describe('the state set', () => {
  it.each([
    [undefined, ['待上架', '已上架', '出售中']],
    ['', ['待上架', '已上架', '出售中']],
    ['all', ['待上架', '已上架', '出售中', '已售出', '售后中', '问题号', '作废号']],
    ['none', []],
    ['作废号,待上架,未知', ['待上架', '作废号']],
  ])('decodes %s', (value, states) => {
    expect(decodeStates(value)).toEqual(states)
  })

  it('encodes in universe order, with all and none', () => {
    expect(encodeStates(['问题号', '待上架'])).toBe('待上架,问题号')
    expect(encodeStates([])).toBe('none')
    expect(encodeStates(decodeStates('all'))).toBe('all')
  })
})

describe('normaliseFilters', () => {
  it.each([
    ['manage', { statuses: 'none' }, { statuses: '待上架,已上架' }],
    ['manage', { statuses: '已售出,问题号' }, { statuses: '待上架,已上架' }],
    ['manage', { statuses: '已上架,已售出' }, { statuses: '已上架' }],
    ['manage', {}, { statuses: '待上架,已上架' }],
    ['manage', { status: '已上架' }, { status: '已上架' }],
    ['manage', { status: '已售出' }, { statuses: '待上架,已上架' }],
    ['recovery', {}, { statuses: '待上架,已上架,出售中', sortBy: 'acquiredAt', view: 'recovery' }],
    ['recovery', { statuses: 'none', recoverySettleStatus: '待结算' }, { statuses: 'all', sortBy: 'acquiredAt', view: 'recovery', recoverySettleStatus: '待结算' }],
    ['manage', { recoverySettleStatus: '待结算', afterSale: '1', view: 'recovery', q: '' }, { statuses: '待上架,已上架' }],
    ['sales', { status: '已售出', statuses: 'all', q: 'x' }, { q: 'x' }],
    ['manage', { sortOrder: 'asc' }, { statuses: '待上架,已上架' }],
    ['recovery', { sortBy: 'number', sortOrder: 'asc', statuses: 'all' }, { sortBy: 'number', sortOrder: 'asc', view: 'recovery', statuses: 'all' }],
  ] as const)('%s %j → %j', (tab, filters, expected) => {
    expect(normaliseFilters(tab, { ...filters })).toEqual(expected)
  })
})

describe('state check boxes', () => {
  it('refuses to untick the last state and unticking 全部 keeps the first', () => {
    expect(toggleState('manage', ['已上架'], '已上架', false)).toEqual({ ok: false, message: '至少保留一个状态' })
    expect(toggleState('recovery', ['待上架', '已上架'], 'all', false)).toEqual({ ok: true, states: ['待上架'] })
    expect(toggleState('manage', ['已上架'], 'all', true)).toEqual({ ok: true, states: ['待上架', '已上架'] })
    expect(toggleState('recovery', ['问题号'], '待上架', true)).toEqual({ ok: true, states: ['待上架', '问题号'] })
  })
})

describe('adoptFromQuery', () => {
  it.each([
    [{ accountStatus: '问题号' }, 'recovery'],
    [{ statuses: '待上架,已上架' }, 'manage'],
    [{ statuses: '已售出' }, 'recovery'],
    [{ status: '已上架' }, 'manage'],
    [{ q: 'A001' }, 'manage'],
    [{ q: 'A001', tab: 'recovery' }, 'recovery'],
    [{ q: 'A001', tab: 'bogus' }, 'manage'],
  ])('%j opens %s', (query, tab) => {
    const a = adoptFromQuery(query)
    expect(a?.tab).toBe(tab)
    expect(a?.query).toEqual({ tab })
  })

  it('takes attribute keys and keeps accountId, ignoring unknown or empty keys', () => {
    const a = adoptFromQuery({
      'attribute.hero_count': '5',
      'attributeMin.level': '10',
      'attribute.bad key': 'x',
      minCost: '1',
      gameId: '',
      accountId: 'acc-1',
      codes: ['PX1', 'PX2'],
    })
    expect(a?.filters).toEqual({ 'attribute.hero_count': '5', 'attributeMin.level': '10', codes: 'PX1' })
    expect(a?.query).toEqual({ tab: 'manage', accountId: 'acc-1' })
  })

  it('leaves an address without recognised keys alone', () => {
    expect(adoptFromQuery({ tab: 'recovery', accountId: 'x' })).toBeNull()
  })

  it('leaves the order tabs’ keyword and status to their panels', () => {
    expect(adoptFromQuery({ tab: 'sales', status: '已退款', keyword: 'A1' })).toBeNull()
    expect(adoptFromQuery({ tab: 'after-sale', status: '已处理' })).toBeNull()
  })
})

describe('tabs and storage keys', () => {
  it('falls back to manage, else the first visible tab', () => {
    const none = visibleTabs(() => false)
    expect(none.map((t) => t.key)).toEqual(['manage'])
    expect(effectiveTab('recovery', none)).toBe('manage')
    expect(effectiveTab('sales', visibleTabs(() => true))).toBe('sales')
  })

  it('builds the per-user keys', () => {
    const who = { workspace: 'tenant', tenantId: 't1', userId: 'u1', actorId: 'a1', username: 'merchant' }
    expect(filtersStorageKey(who, 'manage')).toBe('account-filters:tenant:t1:u1')
    expect(filtersStorageKey({ username: 'm', tenantId: 't1' }, 'recovery')).toBe('account-filters:tenant:t1:m:recovery')
    expect(columnsStorageKey(who, 'manage')).toBe('inventory-columns-v4-hidden:a1:manage-v3')
    expect(columnsStorageKey({ username: 'm' }, 'recovery')).toBe('inventory-columns-v4-hidden:m:recovery-orders')
  })

  it('reads unreadable stored content as empty', () => {
    expect(readStoredFilters('{bad')).toEqual({})
    expect(readStoredFilters('[1]')).toEqual({})
    expect(readStoredFilters('{"q":"x","n":3}')).toEqual({ q: 'x' })
  })
})
