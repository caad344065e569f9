import { describe, expect, it } from 'vitest'
import { resetErrors } from './password'

describe('new password', () => {
  it.each([
    ['empty', '', '', { password: '请输入新密码', confirm: '请再次输入新密码' }],
    ['7 bytes', '1234567', '1234567', { password: '新密码需为8–72字节' }],
    ['8 bytes', '12345678', '12345678', {}],
    ['24 Chinese characters are 72 bytes', '密'.repeat(24), '密'.repeat(24), {}],
    ['25 Chinese characters are 75 bytes', '密'.repeat(25), '密'.repeat(25), { password: '新密码需为8–72字节' }],
    ['three Chinese characters are 9 bytes', '密码好', '密码好', {}],
    ['a different confirmation', '12345678', '12345679', { confirm: '两次输入的新密码不一致' }],
  ])('%s', (_, password, confirm, errors) => {
    expect(resetErrors({ password, confirm })).toEqual(errors)
  })
})
