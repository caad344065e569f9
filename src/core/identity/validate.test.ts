import { describe, expect, it } from 'vitest'
import { ApiError } from '../api/errors'
import { parseIdentity } from './validate'

const full = () => ({
  username: 'merchant', isAdmin: true, roles: ['admin'], roleNames: ['管理员'], permissions: ['account.view'],
  tenantPermissions: ['account.view', 'account.cost'], workspace: 'tenant', isSuperAdmin: false,
  mustChangeCredentials: false, hasWorkspaceChoice: false, canSwitchWorkspace: false, catalogLocked: false,
  actorId: 'a1', userId: 'u1', userRole: 'admin', displayName: '张三', avatar: '', tenantId: 't1', tenantName: '晴川',
  tenantCode: 'qc',
  company: { name: '晴川科技', shortName: '晴川', logo: '', contact: '张三', phone: '13800000000', address: '杭州', intro: '' },
  tenantUsage: { employees: 3, accounts: 120, storageBytes: 1024 },
})

describe('identity validation', () => {
  it('accepts a complete answer and keeps only known fields', () => {
    const id = parseIdentity({ ...full(), extra: 'ignored' })
    expect(id).toEqual(full())
  })

  it('reads null roles as empty and catalogLocked as true only for true', () => {
    expect(parseIdentity({ username: '', isAdmin: false, roles: null })).toEqual({ username: '', isAdmin: false, roles: [], catalogLocked: false })
    expect(parseIdentity({ ...full(), catalogLocked: 'true' }).catalogLocked).toBe(false)
    expect(parseIdentity({ ...full(), catalogLocked: true }).catalogLocked).toBe(true)
  })

  const mutate = (path: string, value: unknown) => {
    const d = full() as Record<string, unknown>
    const [head, tail] = path.split('.') as [string, string | undefined]
    if (tail) (d[head] as Record<string, unknown>)[tail] = value
    else d[head] = value
    return d
  }

  it.each([
    ['username', undefined], ['username', 7], ['isAdmin', undefined], ['isAdmin', 'true'], ['roles', undefined],
    ['roles', ['a', 1]], ['roles', 'admin'], ['roleNames', [null]], ['permissions', 'account.view'],
    ['permissions', null], ['tenantPermissions', {}], ['workspace', 'operator'], ['workspace', null], ['isSuperAdmin', 1],
    ['mustChangeCredentials', 'no'], ['hasWorkspaceChoice', null], ['canSwitchWorkspace', 0], ['actorId', 5],
    ['userId', 1], ['userRole', false], ['displayName', null], ['avatar', {}], ['tenantId', 3], ['tenantName', []],
    ['tenantCode', 1], ['company', 'x'], ['company', []], ['company.name', undefined], ['company.intro', null],
    ['company.phone', 138], ['tenantUsage', 5], ['tenantUsage.accounts', '120'], ['tenantUsage.employees', Infinity],
    ['tenantUsage.storageBytes', NaN], ['tenantUsage.storageBytes', undefined],
  ])('rejects the whole answer when %s is %o', (path, value) => {
    let error: unknown
    try {
      parseIdentity(mutate(path, value))
    } catch (e) {
      error = e
    }
    expect(error).toBeInstanceOf(ApiError)
    expect(error).toMatchObject({ status: 0, code: 'INVALID_RESPONSE', message: '无法读取当前登录身份' })
  })

  it.each([null, [], 'merchant', 42])('rejects %o as an answer', (data) => {
    expect(() => parseIdentity(data)).toThrow('无法读取当前登录身份')
  })
})
