import type { CredentialsBody } from '../types'

export interface CredentialsForm extends CredentialsBody {
  confirmPassword: string
}

export type CredentialsField = keyof CredentialsForm
export type CredentialsErrors = Partial<Record<CredentialsField, string>>

const USERNAME = /^[A-Z][\w.-]{3,31}$/i
const encoder = new TextEncoder()

export function utf8Length(s: string): number {
  return encoder.encode(s).length
}

export function emptyCredentialsForm(): CredentialsForm {
  return { username: '', password: '', confirmPassword: '' }
}

export function credentialsFieldError(
  form: CredentialsForm,
  field: CredentialsField,
  initialUsername: string,
): string | null {
  switch (field) {
    case 'username':
      if (!form.username.trim()) return '请输入新登录账号'
      if (!USERNAME.test(form.username)) return '账号需为 4–32 位，字母开头，可含字母、数字和 . _ -，区分大小写'
      return form.username === initialUsername ? '请设置与初始账号不同的新账号' : null
    case 'password': {
      if (!form.password) return '请输入新密码'
      const bytes = utf8Length(form.password)
      return bytes < 8 || bytes > 72 ? '密码需为 8–72 字节' : null
    }
    case 'confirmPassword':
      if (!form.confirmPassword) return '请再次输入新密码'
      return form.confirmPassword === form.password ? null : '两次密码不一致'
  }
}

/** Every field's message; an empty object when the form may be sent. */
export function credentialsErrors(form: CredentialsForm, initialUsername: string): CredentialsErrors {
  const errors: CredentialsErrors = {}
  for (const field of ['username', 'password', 'confirmPassword'] as const) {
    const message = credentialsFieldError(form, field, initialUsername)
    if (message) errors[field] = message
  }
  return errors
}
