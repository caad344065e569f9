// The sync-account cell and dialog of the trading platforms: what the cell shows, and what a save sends.
import type { StatusTone } from '@/core/components'
import { SYNC_CHANNELS, type AccountType, type SyncAccount, type SyncAccountBody } from '../types'

export const supportsSyncAccount = (code: string): boolean => (SYNC_CHANNELS as readonly string[]).includes(code)

export interface Badge {
  tone: StatusTone
  text: string
}

export function syncBadge(account: SyncAccount | undefined): Badge {
  if (!account) return { tone: 'warning', text: '未设置' }
  if (!account.enabled) return { tone: 'info', text: '已停用' }
  if (account.connectionStatus === 'verified') return { tone: 'success', text: '已登录' }
  if (account.connectionStatus === 'expired') return { tone: 'danger', text: '登录已失效' }
  return { tone: 'warning', text: '未登录' }
}

/** The line beside the badge: the platform's user id, else the login, else the notes. */
export const syncSummary = (a: SyncAccount): string => a.externalUserId || a.loginAccountMasked || a.notes || '已设置'

export const ACCOUNT_TYPES: readonly { value: AccountType; label: string; description: string }[] = [
  { value: 'merchant', label: '商家身份', description: '可下载导入模板、同步已开通游戏' },
  { value: 'personal', label: '个人身份', description: '不受商家开通限制，只能读发布页配置' },
]

export interface SyncForm {
  accountType: AccountType
  notes: string
  loginAccount: string
  password: string
}

export const initialSyncForm = (a: SyncAccount | undefined): SyncForm => ({
  accountType: a?.accountType ?? 'merchant',
  notes: a?.notes ?? '',
  loginAccount: '',
  password: '',
})

/** What a save sends: the identity only for 螃蟹, the login and password only when typed. */
export function syncBody(form: SyncForm, channelCode: string, isNew: boolean): SyncAccountBody {
  const body: SyncAccountBody = { notes: form.notes.trim() }
  if (isNew) body.channelCode = channelCode
  if (channelCode === 'pangxie') body.accountType = form.accountType
  const login = form.loginAccount.trim()
  if (login) body.loginAccount = login
  if (form.password) body.password = form.password
  return body
}

export const loginPlaceholder = (a: SyncAccount | undefined): string =>
  a?.loginAccountMasked ? `已保存 ${a.loginAccountMasked}，留空不修改` : '选填，用于掉线自动重登'
export const passwordPlaceholder = (a: SyncAccount | undefined): string =>
  a?.credentialBound ? '已保存，留空不修改' : '选填，加密保存'

/** Only web addresses open from the table; anything else is shown as text. */
export function safeLink(url: string): string | undefined {
  try {
    const u = new URL(url)
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : undefined
  } catch {
    return undefined
  }
}
