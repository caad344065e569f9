import { describe, expect, it } from 'vitest'
import type { CatalogItem, CatalogPage } from '../types'
import {
  boxState,
  grantablePlatformKeys,
  matrixGroups,
  platformSections,
  setDisabled,
  tenantRoleKeys,
  toggleSet,
  withViewingKeys,
} from './matrix'

const item = (id: string, disabled = false): CatalogItem => ({ id, label: id, disabled })
const page = (id: string, items: CatalogItem[], group?: [string, string]): CatalogPage => ({
  id,
  title: id,
  items,
  ...(group ? { groupId: group[0], groupTitle: group[1] } : {}),
})

describe('matrix groups', () => {
  it('gathers pages by group in order of first appearance, a page without a group by its section', () => {
    const groups = matrixGroups([
      { title: '工作台', pages: [page('a', []), page('b', [], ['acc', '账号管理'])] },
      { title: '其他', pages: [page('c', []), page('d', [], ['acc', '忽略'])] },
    ])
    expect(groups.map((g) => [g.key, g.title, g.pages.map((p) => p.id)])).toEqual([
      ['catalog:0', '工作台', ['a']],
      ['acc', '账号管理', ['b', 'd']],
      ['catalog:1', '其他', ['c']],
    ])
  })

  it('wraps the platform catalog in one section with disabled pages, disabled and super-only items disabled', () => {
    const section = platformSections([
      { id: 'p', title: 'p', disabled: true, items: [item('a')] },
      { id: 'q', title: 'q', items: [item('b'), item('c', true), { id: 'd', label: 'd', superOnly: true }] },
    ])[0]!
    expect(section.title).toBe('平台功能')
    expect(section.pages.flatMap((p) => p.items.map((i) => [i.id, i.disabled]))).toEqual([
      ['a', true], ['b', false], ['c', true], ['d', true],
    ])
  })
})

describe('check box over a set', () => {
  const mixedSet = [item('a'), item('b'), item('x', true)]
  const allDisabled = [item('x', true), item('y', true)]
  it.each([
    ['every enabled item selected, disabled one not', mixedSet, ['a', 'b'], 'checked'],
    ['some enabled selected', mixedSet, ['a', 'x'], 'mixed'],
    ['only the disabled one selected', mixedSet, ['x'], 'clear'],
    ['all disabled: share of all items, some', allDisabled, ['x'], 'mixed'],
    ['all disabled: share of all items, every', allDisabled, ['x', 'y'], 'checked'],
    ['repeated ids count once', [item('a'), item('a')], ['a'], 'checked'],
    ['empty set', [], ['a'], 'clear'],
  ] as const)('%s', (_, items, selected, state) => {
    expect(boxState([...items], new Set(selected))).toBe(state)
  })

  it('is disabled with the matrix or when no item is enabled', () => {
    expect(setDisabled(mixedSet, false)).toBe(false)
    expect(setDisabled(mixedSet, true)).toBe(true)
    expect(setDisabled(allDisabled, false)).toBe(true)
  })

  it('ticking and clearing leave disabled items as they were', () => {
    const items = [item('a'), item('x', true), item('y', true)]
    expect([...toggleSet(items, new Set(['y']), true)].sort()).toEqual(['a', 'y'])
    expect([...toggleSet(items, new Set(['a', 'y']), false)]).toEqual(['y'])
  })
})

describe('tenant role linkage', () => {
  const catalog = new Set(['account.view', 'dashboard.view', 'account.edit'])
  it.each([
    ['keys outside the catalog survive', ['legacy.x', 'account.edit'], ['account.view'], true, ['legacy.x', 'account.view']],
    ['clearing the account list clears the workbench', ['account.view', 'dashboard.view'], ['dashboard.view'], false, []],
    ['ticking the workbench ticks the account list', [], ['dashboard.view'], true, ['dashboard.view', 'account.view']],
    ['a clear that keeps the account list keeps the workbench', ['account.view', 'dashboard.view', 'account.edit'], ['account.view', 'dashboard.view'], false, ['account.view', 'dashboard.view']],
  ] as const)('%s', (_, policy, selection, tick, expected) => {
    expect(tenantRoleKeys([...policy], catalog, new Set(selection), tick).sort()).toEqual([...expected].sort())
  })
})

describe('platform viewing keys', () => {
  const pages: CatalogPage[] = [
    { id: 'api', title: 'API', items: [item('platform.api-keys.view'), item('platform.api-keys.manage')] },
    { id: 't', title: '租户', items: [item('platform.tenants.view'), item('platform.tenant.enter'), item('platform.tenants.delete')] },
    { id: 'u', title: '用户', items: [{ id: 'platform.users.view', label: '', superOnly: true }, item('platform.users.reset-password')] },
    { id: 's', title: '设置', disabled: true, items: [item('platform.settings.view'), item('platform.settings.manage')] },
  ]
  const grantable = grantablePlatformKeys(pages)
  it.each([
    ['manage pulls in view', ['platform.api-keys.manage'], ['platform.api-keys.manage', 'platform.api-keys.view']],
    ['entering tenants pulls in their view', ['platform.tenant.enter'], ['platform.tenant.enter', 'platform.tenants.view']],
    ['deleting tenants pulls in their view', ['platform.tenants.delete'], ['platform.tenants.delete', 'platform.tenants.view']],
    ['a super-only view is not pulled in', ['platform.users.reset-password'], ['platform.users.reset-password']],
    ['a view of a disabled page is not pulled in', ['platform.settings.manage'], ['platform.settings.manage']],
  ] as const)('%s', (_, selection, expected) => {
    expect([...withViewingKeys(new Set(selection), grantable)].sort()).toEqual([...expected].sort())
  })
})
