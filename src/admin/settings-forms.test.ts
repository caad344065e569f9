// The checks of the company, profile, security and API key forms, and the leave guard's decision.
import { describe, expect, it } from 'vitest'
import { companyErrors, reminderDaysError } from './company/company-form'
import { imageFileError, MAX_IMAGE_BYTES } from './image-file'
import { leaveDecision } from './leave-guard'
import { profileErrors } from './profile/profile-form'
import { changeErrors } from './security/change-form'

describe('出售中等待提醒天数', () => {
  it.each([
    ['', '请输入天数'], ['abc', '请输入天数'], ['0', '最少 1 天'], ['366', '最多 365 天'], ['1.5', '须为整数'],
    ['1', null], ['365', null],
  ])('%j → %s', (raw, want) => expect(reminderDaysError(raw)).toBe(want))
})

describe('company texts are trimmed before their limits', () => {
  const base = { name: '星河', shortName: '', logo: '', contact: '', phone: '', address: '', intro: '' }
  it.each([
    [{ name: '   ' }, { name: '请输入公司名称' }],
    [{ name: `  ${'名'.repeat(50)}  ` }, {}],
    [{ shortName: '简'.repeat(21) }, { shortName: '公司简称最多20字' }],
    [{ intro: '介'.repeat(201) }, { intro: '简介最多200字' }],
  ])('%j', (over, want) => expect(companyErrors({ ...base, ...over })).toEqual(want))
})

describe('logo and avatar files', () => {
  it.each([
    ['image/png', MAX_IMAGE_BYTES, null],
    ['image/jpeg', MAX_IMAGE_BYTES + 1, '请选择2MiB以内的PNG或JPEG图片'],
    ['image/gif', 10, '请选择2MiB以内的PNG或JPEG图片'],
  ])('%s of %d bytes', (type, size, want) => expect(imageFileError({ type, size })).toBe(want))
})

describe('profile', () => {
  it.each([
    [{ email: '' }, {}],
    [{ email: 'a@b' }, { email: '请输入有效的邮箱地址' }],
    [{ displayName: ' ' }, { displayName: '请输入显示名称' }],
    [{ displayName: '名'.repeat(81) }, { displayName: '显示名称最多80字' }],
  ])('%j', (over, want) => expect(profileErrors({ displayName: '王', email: '', phone: '', ...over })).toEqual(want))
})

describe('password change', () => {
  it.each([
    [{ current: 'old-pass-1', next: 'old-pass-1', confirm: 'old-pass-1' }, { next: '新密码不能与当前密码相同' }],
    [{ current: 'x', next: 'ééé', confirm: 'ééé' }, { next: '新密码需为8–72字节' }],
    [{ current: 'x', next: 'abcdefgh', confirm: 'abcdefgi' }, { confirm: '两次输入的新密码不一致' }],
    [{ current: '', next: 'abcdefgh', confirm: 'abcdefgh' }, { current: '请输入当前密码' }],
    [{ current: 'x', next: 'abcdefgh', confirm: 'abcdefgh' }, {}],
  ])('%j', (f, want) => expect(changeErrors(f)).toEqual(want))
})

describe('leaving a page with unsaved input', () => {
  it.each([
    ['/settings/profile', '/inventory', true, false, 'ask'],
    ['/settings/profile', '/login', true, false, 'pass'],
    ['/settings/profile', '/inventory', true, true, 'refuse'],
    ['/settings/profile', '/inventory', false, false, 'pass'],
    ['/inventory', '/settings/security', true, false, 'pass'],
  ] as const)('from %s to %s (changed %s, saving %s) → %s', (from, to, dirty, saving, want) =>
    expect(leaveDecision(from, to, '/settings/profile', dirty, saving)).toBe(want),
  )
})
