// The rules of 报表推送: recipient badges, the switch, the settings form, the results of sending
// and the send log's texts.
import type { RecipientOption, SendAllResult, SendLog, Subscription, SubscriptionBody } from './types'

export const REPORT_TYPES = [
  { value: 'daily', label: '日报' },
  { value: 'weekly', label: '周报' },
  { value: 'monthly', label: '月报' },
  { value: 'quarterly', label: '季报' },
  { value: 'half-yearly', label: '半年报' },
  { value: 'yearly', label: '年报' },
] as const

export const TRIGGERS: Record<string, string> = {
  schedule: '定时发送',
  manual: '立即发送',
  'manual-all': '全部立即发送',
  resend: '失败重发',
}

export const triggerLabel = (t: string): string => TRIGGERS[t] ?? t

/** Badges of the recipients: the roles first, then the users; an id without a name shows itself. */
export function recipientBadges(s: Pick<Subscription, 'roleIds' | 'userIds'>, roles: RecipientOption[], users: RecipientOption[]): string[] {
  const name = (list: RecipientOption[], id: string) => list.find((o) => o.id === id)?.name ?? id
  return [...s.roleIds.map((id) => `角色：${name(roles, id)}`), ...s.userIds.map((id) => name(users, id))]
}

export const hasRecipients = (s: Pick<Subscription, 'roleIds' | 'userIds'>): boolean => s.roleIds.length + s.userIds.length > 0

/** What moving a report's switch does: save at once, or open the settings with 开启 on. */
export function switchAction(s: Subscription, on: boolean): { kind: 'save'; body: SubscriptionBody } | { kind: 'settings' } {
  if (on && !hasRecipients(s)) return { kind: 'settings' }
  return { kind: 'save', body: { enabled: on, sendTime: s.sendTime, roleIds: s.roleIds, userIds: s.userIds } }
}

export type SettingsForm = SubscriptionBody
export type SettingsErrors = Partial<Record<'sendTime' | 'userIds', string>>

export function settingsForm(s: Subscription, enable = false): SettingsForm {
  return { enabled: enable || s.enabled, sendTime: s.sendTime, roleIds: [...s.roleIds], userIds: [...s.userIds] }
}

export function validateSettings(f: SettingsForm): SettingsErrors {
  const errors: SettingsErrors = {}
  if (!/^([01]\d|2[0-3]):[0-5]\d$/.test(f.sendTime)) errors.sendTime = '请选择发送时间'
  if (f.enabled && !hasRecipients(f)) errors.userIds = '开启后至少选择一个接收角色或接收人'
  return errors
}

export const settingsDescription = (s: Subscription): string =>
  `${s.schedule}按北京时间发送，统计周期为${s.period}，接收人在顶部通知中查看`

export const sendTimeHelp = (s: Subscription): string => `${s.schedule}的这个时刻发送，默认 ${s.defaultSendTime}`

/** The notice after 全部立即发送: a success, or a warning. */
export function sendAllMessage(r: SendAllResult): { tone: 'success' | 'warning'; text: string } {
  const failed = r.failed?.length ? `，${r.failed.join('、')}发送失败，可在发送日志中重发` : ''
  if (r.reports > 0) {
    const skipped = r.skipped.length ? `，${r.skipped.join('、')}未设置接收人已跳过` : ''
    return { tone: failed ? 'warning' : 'success', text: `已发送 ${r.reports} 份报表，共 ${r.sent} 条通知${skipped}${failed}` }
  }
  if (failed) return { tone: 'warning', text: failed.slice(1) }
  if (r.skipped.length) return { tone: 'warning', text: '已开启的报表都未设置接收人，未发送' }
  return { tone: 'warning', text: '没有已开启的报表，未发送' }
}

export const recipientsText = (l: SendLog): string =>
  l.recipientCount > 0 ? `${l.recipientCount} 人：${l.recipientNames.join('、')}` : '—'

/** The error part of a failed entry's result. */
export const failureText = (l: SendLog): string => `${l.error}${l.attempts > 1 ? `，已重试 ${l.attempts} 次` : ''}`

export const canResend = (l: SendLog): boolean => l.status === 'failed' && !l.resolvedAt
