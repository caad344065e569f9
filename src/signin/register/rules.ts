import type { RegisterBody } from '../types'

export interface RegisterForm extends RegisterBody {
  confirmPassword: string
}

export type RegisterField = keyof RegisterForm

/** Field order: the first failing field in this order is the one reported. */
export const REGISTER_FIELDS: readonly RegisterField[] = [
  'companyName',
  'contactName',
  'phone',
  'username',
  'password',
  'confirmPassword',
]

const PHONE = /^1[3-9]\d{9}$/
const USERNAME = /^[a-z][\w.-]{3,31}$/i

/** Length in characters as a reader counts them (an emoji is one). */
function chars(s: string): number {
  return [...s].length
}

export function emptyRegisterForm(): RegisterForm {
  return { companyName: '', contactName: '', phone: '', username: '', password: '', confirmPassword: '' }
}

/** The message for one field, or null when it passes. */
export function registerFieldError(form: RegisterForm, field: RegisterField): string | null {
  switch (field) {
    case 'companyName': {
      const v = form.companyName.trim()
      if (!v) return '请输入公司名称'
      return chars(v) > 50 ? '公司名称最多 50 字' : null
    }
    case 'contactName': {
      const v = form.contactName.trim()
      if (!v) return '请输入联系人'
      return chars(v) > 20 ? '联系人最多 20 字' : null
    }
    case 'phone':
      return PHONE.test(form.phone.trim()) ? null : '请输入 11 位手机号'
    case 'username':
      return USERNAME.test(form.username.trim()) ? null : '4–32 位，字母开头，可含字母、数字和 . _ -'
    case 'password': {
      const n = chars(form.password)
      if (n < 8) return '密码至少 8 位'
      return n > 72 ? '密码最多 72 位' : null
    }
    case 'confirmPassword':
      if (!form.confirmPassword) return '请再次输入密码'
      return form.confirmPassword === form.password ? null : '两次输入的密码不一致'
  }
}

export function firstRegisterError(form: RegisterForm): string | null {
  for (const field of REGISTER_FIELDS) {
    const message = registerFieldError(form, field)
    if (message) return message
  }
  return null
}

/** What the service receives: trimmed texts, the password as typed, no confirmation. */
export function registerBody(form: RegisterForm): RegisterBody {
  return {
    companyName: form.companyName.trim(),
    contactName: form.contactName.trim(),
    phone: form.phone.trim(),
    username: form.username.trim(),
    password: form.password,
  }
}
