import { describe, expect, it } from 'vitest'
import type { CatalogSection } from '@/admin/types'
import type { DefaultRole } from '../types'
import { adminDefaultsOf, rolesWith, rolesWithout, sameSelection } from './defaults'
import { PROFILE_FIELDS, checkProfileField, contactLines, mergeProfile } from './profile-form'

const field = (key: string) => PROFILE_FIELDS.find((f) => f.key === key)!

describe('platform profile form', () => {
  it.each([
    ['name', '   ', '请输入平台名称'],
    ['name', '晴'.repeat(30), undefined],
    ['name', '晴'.repeat(31), '最多30字'],
    ['phone', '1'.repeat(31), '最多30字'],
    ['wechat', 'w'.repeat(51), '最多50字'],
    ['hours', 'h'.repeat(51), '最多50字'],
    ['email', '', undefined],
    ['email', 'kefu@localhost', undefined],
    ['email', 'ke fu@qc.example', '邮箱格式无效'],
    ['email', 'kefu.qc.example', '邮箱格式无效'],
    ['email', 'kefu@', '邮箱格式无效'],
    ['email', `${'k'.repeat(90)}@qc.example`, '最多100字'],
  ])('%s %j → %s', (key, value, message) => {
    expect(checkProfileField(field(key), value)).toBe(message)
  })

  it('saves the loaded profile with the form over it, and lists only filled contacts', () => {
    const loaded = { name: '旧名', phone: '', wechat: 'w1', email: '', hours: '9-18', registrationOpen: true }
    const next = mergeProfile(loaded, { name: ' 新名 ', phone: '400', wechat: '', email: '', hours: '9-18' })
    expect(next).toEqual({ name: '新名', phone: '400', wechat: '', email: '', hours: '9-18', registrationOpen: true })
    expect(contactLines(next)).toEqual(['电话：400', '服务时间：9-18'])
  })
})

const role = (id: string, name = id): DefaultRole => ({ id, name, description: '', enabled: true, permissions: [] })

describe('tenant defaults', () => {
  it('replaces an edited role in place, appends a new one, and never sends a reserved id', () => {
    const roles = [role('default-a'), role('tenant_admin'), role('default-b')]
    expect(rolesWith(roles, role('default-a', '改名')).map((r) => r.name)).toEqual(['改名', 'default-b'])
    expect(rolesWith(roles, role('default-c')).map((r) => r.id)).toEqual(['default-a', 'default-b', 'default-c'])
    expect(rolesWith(roles, role('admin')).map((r) => r.id)).toEqual(['default-a', 'default-b'])
    expect(rolesWithout(roles, 'default-a').map((r) => r.id)).toEqual(['default-b'])
  })

  it('offers the administrator no basic abilities and drops what they leave empty', () => {
    const sections: CatalogSection[] = [
      { title: '企业管理', pages: [{ id: 'roles', title: '角色管理', items: [{ id: 'roles.manage', label: '管理角色' }] }] },
      {
        title: '账号管理',
        pages: [{ id: 'accounts', title: '账号列表', items: [{ id: 'account.view', label: '查看' }, { id: 'users.manage', label: '人员' }] }],
      },
    ]
    const all = adminDefaultsOf(sections)
    expect(all.catalog.map((s) => s.title)).toEqual(['账号管理'])
    expect(all.selected).toEqual(['account.view'])
    expect(adminDefaultsOf(sections, ['users.manage', 'gone.key']).selected).toEqual([])
  })

  it('counts a selection changed only when its sorted keys differ', () => {
    expect(sameSelection(['b', 'a'], ['a', 'b'])).toBe(true)
    expect(sameSelection(['a'], ['a', 'b'])).toBe(false)
  })
})
