import { describe, expect, it } from 'vitest'
import { firstRegisterError, registerBody, registerFieldError, type RegisterForm } from './rules'

const valid: RegisterForm = {
  companyName: '晴川游戏',
  contactName: '张三',
  phone: '13800001234',
  username: 'shop.owner_1',
  password: 'abcdefgh',
  confirmPassword: 'abcdefgh',
}

describe('registration rules', () => {
  it('accepts a valid form', () => {
    expect(firstRegisterError(valid)).toBeNull()
  })

  it.each<[keyof RegisterForm, string, string | null]>([
    ['companyName', '   ', '请输入公司名称'],
    ['companyName', '公'.repeat(50), null],
    ['companyName', ` ${'公'.repeat(50)} `, null],
    ['companyName', '公'.repeat(51), '公司名称最多 50 字'],
    ['contactName', '', '请输入联系人'],
    ['contactName', '😀'.repeat(20), null],
    ['contactName', 'a'.repeat(21), '联系人最多 20 字'],
    ['phone', ' 13912345678 ', null],
    ['phone', '12912345678', '请输入 11 位手机号'],
    ['phone', '1391234567', '请输入 11 位手机号'],
    ['phone', '', '请输入 11 位手机号'],
    ['username', 'Abc1', null],
    ['username', 'abc', '4–32 位，字母开头，可含字母、数字和 . _ -'],
    ['username', '1abc', '4–32 位，字母开头，可含字母、数字和 . _ -'],
    ['username', 'a' + 'b'.repeat(31), null],
    ['username', 'a' + 'b'.repeat(32), '4–32 位，字母开头，可含字母、数字和 . _ -'],
    ['username', 'ab c1', '4–32 位，字母开头，可含字母、数字和 . _ -'],
    ['username', '张三abc', '4–32 位，字母开头，可含字母、数字和 . _ -'],
    ['password', '1234567', '密码至少 8 位'],
    // characters, not bytes: eight Chinese characters are 24 bytes but pass as 8
    ['password', '密'.repeat(8), null],
    ['password', '密'.repeat(72), null],
    ['password', 'a'.repeat(73), '密码最多 72 位'],
  ])('%s = %j', (field, value, message) => {
    const form = { ...valid, [field]: value }
    if (field === 'password') form.confirmPassword = value
    expect(registerFieldError(form, field)).toBe(message)
  })

  it.each([
    ['', '请再次输入密码'],
    ['abcdefgX', '两次输入的密码不一致'],
  ])('confirmation %j', (confirm, message) => {
    expect(registerFieldError({ ...valid, confirmPassword: confirm }, 'confirmPassword')).toBe(message)
  })

  it('reports the first failing field in form order', () => {
    const form = { ...valid, phone: 'x', username: '1', confirmPassword: '' }
    expect(firstRegisterError(form)).toBe('请输入 11 位手机号')
    expect(firstRegisterError({ ...form, phone: valid.phone })).toBe('4–32 位，字母开头，可含字母、数字和 . _ -')
  })

  it('sends trimmed texts and the password as typed, without the confirmation', () => {
    const body = registerBody({ ...valid, companyName: ' 晴川 ', username: ' owner1 ', password: ' pass word ' })
    expect(body).toEqual({
      companyName: '晴川',
      contactName: '张三',
      phone: '13800001234',
      username: 'owner1',
      password: ' pass word ',
    })
  })
})
