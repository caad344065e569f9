import { describe, expect, it } from 'vitest'
import type { TenantOption, UserAccount } from '../types'
import { changeTenant, emptyForm, formErrors, isPlatformAccount, payload, roleContext, saveBlock } from './user-form'

const tenants: TenantOption[] = [
  { id: 't1', name: '星河', canAssignMembership: true, canCreateAdmin: true, canCreateEmployee: true },
  { id: 't2', name: '满员', canAssignMembership: false, canCreateAdmin: true, canCreateEmployee: false },
]
const form = (over: Partial<ReturnType<typeof emptyForm>> = {}) => ({ ...emptyForm(null, 'platform', ''), ...over })
const old: UserAccount = {
  id: 'u1', username: 'old', displayName: '老账号', role: 'employee', roles: ['r1', 'r2'], tenantId: 't1', tenantName: '星河',
  tenantMembership: null, enabled: true, canEdit: true, canResetPassword: true, canManageMembership: false,
}

describe('the context of a new account in the platform workspace', () => {
  it.each([
    ['no company: a platform account', form(), true, 'platform'],
    ['a company: a company employee', form({ tenantId: 't1' }), false, 'tenant:t1'],
    ['a company administrator has no roles to choose', form({ tenantId: 't1', kind: 'tenant_admin' }), false, 'none'],
    ['a company with the platform identity ticked', form({ tenantId: 't1', platformIdentity: true }), true, 'platform'],
  ])('%s', (_, f, platform, context) => {
    expect(isPlatformAccount(f, null, 'platform')).toBe(platform)
    expect(roleContext(f, null, 'platform')).toBe(context)
  })
})

describe('changing the company', () => {
  it('clears the company role, and a company that takes no employees makes the new account its administrator', () => {
    const next = changeTenant(form({ tenantId: 't1', roles: ['r1'], tenantRoleId: 'r1' }), 't2', tenants, null)
    expect(next).toMatchObject({ tenantId: 't2', kind: 'tenant_admin', roles: [], tenantRoleId: '' })
    expect(changeTenant(next, 't1', tenants, null).kind).toBe('employee')
  })
})

describe('saving', () => {
  it('is blocked while an older account holds several roles, or a linked platform account lacks its company role', () => {
    expect(saveBlock(emptyForm(old, 'platform', ''), old, 'platform').severalRoles).toBe(true)
    expect(saveBlock(form({ platformIdentity: true, tenantId: 't1' }), null, 'platform').missingTenantRole).toBe(true)
  })

  it.each([
    ['8 ASCII bytes pass', '12345678', undefined],
    ['three 2-byte characters (6 bytes) fail', 'ééé', '新密码需为8–72字节'],
    ['24 Chinese characters (72 bytes) pass', '密'.repeat(24), undefined],
    ['25 Chinese characters fail', '密'.repeat(25), '新密码需为8–72字节'],
  ])('the password: %s', (_, password, want) => {
    expect(formErrors(form({ username: 'a', displayName: 'b', password }), null).password).toBe(want)
  })

  it.each([
    [
      'a company administrator sends no roles',
      form({ username: ' boss ', displayName: '老板', tenantId: 't1', kind: 'tenant_admin', roles: ['r1'], password: 'p' }),
      true,
      { username: 'boss', role: 'tenant_admin', tenantId: 't1', roles: [], password: 'p' },
    ],
    [
      'a platform account linked to a company',
      form({ username: 'op', displayName: '运营', tenantId: 't1', platformIdentity: true, roles: ['pr'], tenantRoleId: 'tenant_admin' }),
      true,
      { role: 'platform_user', tenantId: '', roles: ['pr'], tenantMembership: { tenantId: 't1', roleId: 'tenant_admin' } },
    ],
    [
      'no membership sent without the right to manage it',
      form({ username: 'op', displayName: '运营', roles: ['pr'] }),
      false,
      { role: 'platform_user', tenantId: '', roles: ['pr'] },
    ],
  ])('%s', (_, f, manage, want) => {
    const body = payload(f, null, 'platform', manage)
    expect(body).toMatchObject(want)
    if (!manage) expect(body).not.toHaveProperty('tenantMembership')
    if (!f.password) expect(body).not.toHaveProperty('password')
  })

  it('in a company workspace, the account is an employee of the company the form was opened in', () => {
    const f = emptyForm(null, 'tenant', 't9')
    expect(payload({ ...f, username: 'e', displayName: '员工', roles: ['r1'] }, null, 'tenant', false)).toMatchObject({
      role: 'employee', tenantId: 't9', roles: ['r1'],
    })
  })
})
