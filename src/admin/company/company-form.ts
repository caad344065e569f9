// The company form's checks (texts trimmed first) and the account business setting's.
import type { Company } from '../types'

const LIMITS: { key: keyof Company; max: number; label: string }[] = [
  { key: 'name', max: 50, label: '公司名称' },
  { key: 'shortName', max: 20, label: '公司简称' },
  { key: 'contact', max: 20, label: '联系人' },
  { key: 'phone', max: 30, label: '联系电话' },
  { key: 'address', max: 100, label: '地址' },
  { key: 'intro', max: 200, label: '简介' },
]

export function trimmed(c: Company): Company {
  return {
    name: c.name.trim(), shortName: c.shortName.trim(), contact: c.contact.trim(), phone: c.phone.trim(),
    address: c.address.trim(), intro: c.intro.trim(), logo: c.logo,
  }
}

export function companyErrors(c: Company): Partial<Record<keyof Company, string>> {
  const t = trimmed(c)
  const e: Partial<Record<keyof Company, string>> = {}
  if (!t.name) e.name = '请输入公司名称'
  for (const l of LIMITS) if (!e[l.key] && [...t[l.key]].length > l.max) e[l.key] = `${l.label}最多${l.max}字`
  return e
}

export function reminderDaysError(raw: string | number | null | undefined): string | null {
  const text = String(raw ?? '').trim()
  if (!text || Number.isNaN(Number(text))) return '请输入天数'
  const n = Number(text)
  if (!Number.isInteger(n)) return '须为整数'
  if (n < 1) return '最少 1 天'
  if (n > 365) return '最多 365 天'
  return null
}
