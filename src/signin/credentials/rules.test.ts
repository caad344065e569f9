import { describe, expect, it } from 'vitest'
import { credentialsErrors, credentialsFieldError, type CredentialsForm } from './rules'

const INITIAL = 'newbie'
const valid: CredentialsForm = { username: 'Newbie2', password: 'secret-pass', confirmPassword: 'secret-pass' }

describe('credential change rules', () => {
  it('accepts a valid form', () => {
    expect(credentialsErrors(valid, INITIAL)).toEqual({})
  })

  it.each<[string, string | null]>([
    ['', '请输入新登录账号'],
    ['  ', '请输入新登录账号'],
    ['ab1', '账号需为 4–32 位，字母开头，可含字母、数字和 . _ -，区分大小写'],
    ['9abc', '账号需为 4–32 位，字母开头，可含字母、数字和 . _ -，区分大小写'],
    ['a'.repeat(33), '账号需为 4–32 位，字母开头，可含字母、数字和 . _ -，区分大小写'],
    ['newbie', '请设置与初始账号不同的新账号'],
    // names are case-sensitive, so a change of case is a different name
    ['Newbie', null],
    ['a.b-c_d', null],
  ])('username %j', (username, message) => {
    expect(credentialsFieldError({ ...valid, username }, 'username', INITIAL)).toBe(message)
  })

  it.each<[string, string, string | null]>([
    ['empty', '', '请输入新密码'],
    ['7 ASCII bytes', 'a'.repeat(7), '密码需为 8–72 字节'],
    ['8 ASCII bytes', 'a'.repeat(8), null],
    ['24 three-byte characters (72 bytes)', '密'.repeat(24), null],
    ['25 three-byte characters (75 bytes)', '密'.repeat(25), '密码需为 8–72 字节'],
    ['two four-byte emoji (8 bytes)', '😀😀', null],
    ['73 ASCII bytes', 'a'.repeat(73), '密码需为 8–72 字节'],
  ])('password of %s', (_label, password, message) => {
    expect(credentialsFieldError({ ...valid, password, confirmPassword: password }, 'password', INITIAL)).toBe(message)
  })

  it('checks the confirmation against the new password', () => {
    expect(credentialsErrors({ ...valid, confirmPassword: '' }, INITIAL)).toEqual({ confirmPassword: '请再次输入新密码' })
    expect(credentialsErrors({ ...valid, confirmPassword: 'other' }, INITIAL)).toEqual({ confirmPassword: '两次密码不一致' })
  })

  it('reports every failing field at once', () => {
    expect(credentialsErrors({ username: INITIAL, password: 'short', confirmPassword: '' }, INITIAL)).toEqual({
      username: '请设置与初始账号不同的新账号',
      password: '密码需为 8–72 字节',
      confirmPassword: '请再次输入新密码',
    })
  })
})
