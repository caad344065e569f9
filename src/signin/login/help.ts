import type { ProfileContact } from '../types'

export const HELP_TEXT = '首次登录请联系管理员获取账号；忘记密码或需要开通账号时，请联系所属租户或平台'

export function loginHelpText(contacts: readonly ProfileContact[]): string {
  if (contacts.length === 0) return HELP_TEXT
  return `${HELP_TEXT}（${contacts.map((c) => `${c.label} ${c.value}`).join('，')}）`
}
