// The profile form's checks.
import type { Profile } from '../types'

export type ProfileFields = Pick<Profile, 'displayName' | 'email' | 'phone'>

const MAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/

export function profileErrors(p: ProfileFields): Partial<Record<keyof ProfileFields, string>> {
  const e: Partial<Record<keyof ProfileFields, string>> = {}
  const name = p.displayName.trim()
  if (!name) e.displayName = '请输入显示名称'
  else if ([...name].length > 80) e.displayName = '显示名称最多80字'
  const mail = p.email.trim()
  if (mail && (mail.length > 254 || !MAIL.test(mail))) e.email = '请输入有效的邮箱地址'
  if ([...p.phone.trim()].length > 32) e.phone = '联系电话最多32字'
  return e
}
