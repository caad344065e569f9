import { describe, expect, it } from 'vitest'
import type { UserAccount } from '../types'
import { filterUsers, NO_TENANT, roleCaptions, rowActions } from './user-list'

const user = (over: Partial<UserAccount>): UserAccount => ({
  id: 'u', username: 'u', displayName: '', role: 'employee', roles: [], tenantId: '', tenantName: '', tenantMembership: null,
  enabled: true, canEdit: true, canResetPassword: false, canManageMembership: false, ...over,
})
const options = [{ id: 'r1', name: '销售', enabled: true, canAssign: true }]

describe('role captions', () => {
  it.each([
    ['names from the service win', user({ roleNames: ['仓管'], roles: ['r1'] }), 'tenant', ['仓管']],
    ['the super administrator', user({ role: 'super_admin' }), 'platform', ['超级管理员']],
    ['a company administrator', user({ role: 'tenant_admin' }), 'tenant', ['管理员']],
    ['ids through the options', user({ roles: ['r1', 'gone'] }), 'tenant', ['销售', '未知角色']],
    ['nothing held', user({}), 'tenant', ['未分配角色']],
    [
      'a linked platform account, in the platform workspace',
      user({ role: 'platform_user', roleNames: ['运营'], tenantMembership: { tenantId: 't', roleId: 'r9' } }),
      'platform',
      ['运营', '租户角色：r9'],
    ],
  ] as const)('%s', (_, u, ws, want) => {
    expect(roleCaptions(u, options, ws)).toEqual(want)
  })
})

describe('filters', () => {
  const list = [
    user({ id: 'a', username: 'Alice', displayName: '王', tenantId: 't1' }),
    user({ id: 'b', username: 'bob', displayName: '李', role: 'platform_user', enabled: false }),
    user({ id: 'c', username: 'carl', role: 'platform_user', tenantMembership: { tenantId: 't1', roleId: 'r1' } }),
  ]
  const run = (f: Partial<Parameters<typeof filterUsers>[1]>) =>
    filterUsers(list, { keyword: '', tenant: '', role: '', status: '', ...f }, (u) => roleCaptions(u, options, 'platform')).map((u) => u.id)
  it.each([
    [{ keyword: 'ALI' }, ['a']],
    [{ keyword: '李' }, ['b']],
    [{ tenant: NO_TENANT }, ['b']],
    [{ tenant: 't1' }, ['a', 'c']],
    [{ status: 'disabled' as const }, ['b']],
    [{ role: '未分配角色' }, ['a', 'b', 'c']],
  ])('%j', (f, want) => expect(run(f)).toEqual(want))
})

describe('row actions', () => {
  it.each([
    ['an editable employee', user({ canResetPassword: true }), true, 'tenant', { edit: true, reset: true, note: '' }],
    ['a company sees its administrator read-only', user({ role: 'tenant_admin' }), true, 'tenant', { edit: false, reset: false, note: '只读' }],
    ['the super administrator', user({ role: 'super_admin' }), true, 'platform', { edit: false, reset: false, note: '个人设置维护' }],
    ['no managing right', user({}), false, 'platform', { edit: false, reset: false, note: '只读' }],
  ] as const)('%s', (_, u, manage, ws, want) => expect(rowActions(u, manage, ws)).toEqual(want))
})
