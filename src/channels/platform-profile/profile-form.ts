// The platform profile form: its fields with their limits and messages, the merge over the loaded
// profile, and the contact lines the settings row shows.
import { profileContacts } from '@/signin'
import type { PlatformProfile } from '@/signin/types'

export type ProfileFieldKey = 'name' | 'phone' | 'wechat' | 'email' | 'hours'
export type ProfileForm = Record<ProfileFieldKey, string>

export interface ProfileField {
  key: ProfileFieldKey
  label: string
  placeholder: string
  max: number
  required?: boolean
}

export const PROFILE_FIELDS: ProfileField[] = [
  { key: 'name', label: '平台名称', placeholder: '显示在登录页、侧栏、浏览器标题和官网', max: 30, required: true },
  { key: 'phone', label: '联系电话', placeholder: '例如 400 电话', max: 30 },
  { key: 'wechat', label: '客服微信', placeholder: '微信号', max: 50 },
  { key: 'email', label: '联系邮箱', placeholder: '邮箱地址', max: 100 },
  { key: 'hours', label: '服务时间', placeholder: '例如 9:30 - 23:30', max: 50 },
]

// Something before an at sign and something after it, without blanks (no dot required).
const EMAIL = /^(?:\S[^\s@]*@\S+)?$/

/** The message for one field's value, or undefined when it passes. */
export function checkProfileField(field: ProfileField, value: string): string | undefined {
  const v = field.key === 'name' ? value.trim() : value
  if (field.required && !v) return '请输入平台名称'
  if ([...v].length > field.max) return `最多${field.max}字`
  if (field.key === 'email' && !EMAIL.test(v)) return '邮箱格式无效'
  return undefined
}

export function checkProfileForm(form: ProfileForm): Partial<Record<ProfileFieldKey, string>> {
  const errors: Partial<Record<ProfileFieldKey, string>> = {}
  for (const f of PROFILE_FIELDS) {
    const e = checkProfileField(f, form[f.key])
    if (e) errors[f.key] = e
  }
  return errors
}

export function formOf(p: PlatformProfile): ProfileForm {
  return { name: p.name, phone: p.phone, wechat: p.wechat, email: p.email, hours: p.hours }
}

/** The whole profile to save: the loaded one with the form over it, the name trimmed. */
export function mergeProfile(loaded: PlatformProfile, form: ProfileForm): PlatformProfile {
  return { ...loaded, ...form, name: form.name.trim() }
}

/** "{label}：{value}" per contact that is not empty. */
export function contactLines(p: PlatformProfile): string[] {
  return profileContacts(p).map((c) => `${c.label}：${c.value}`)
}
