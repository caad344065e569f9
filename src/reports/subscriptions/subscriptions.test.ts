import { describe, expect, it } from 'vitest'
import {
  canResend,
  failureText,
  recipientBadges,
  recipientsText,
  sendAllMessage,
  switchAction,
  validateSettings,
} from './subscriptions'
import type { SendLog, Subscription } from './types'

const sub = (over: Partial<Subscription> = {}): Subscription => ({
  id: 'weekly',
  name: '周报',
  schedule: '每周一',
  sendTime: '09:00',
  defaultSendTime: '09:00',
  period: '上一周（周一至周日）',
  roleIds: [],
  userIds: [],
  enabled: false,
  lastSentAt: null,
  ...over,
})

const log = (over: Partial<SendLog> = {}): SendLog => ({
  id: 'l1',
  createdAt: '2026-12-21T01:00:00Z',
  reportName: '周报',
  periodLabel: '2026年12月14日至2026年12月20日',
  trigger: 'schedule',
  operatorName: '',
  recipientCount: 2,
  recipientNames: ['王海', '赵售'],
  status: 'failed',
  error: '通知投递失败',
  attempts: 3,
  resolvedAt: null,
  ...over,
})

describe('subscriptions', () => {
  it('shows roles first, then users, and an unknown id as itself', () => {
    const s = sub({ roleIds: ['r1', 'gone'], userIds: ['u2', 'u1'] })
    const roles = [{ id: 'r1', name: '销售' }]
    const users = [{ id: 'u1', name: '王海' }, { id: 'u2', name: '赵售' }]
    expect(recipientBadges(s, roles, users)).toEqual(['角色：销售', '角色：gone', '赵售', '王海'])
  })

  it('switching on without recipients opens the settings; anything else saves with the current time and recipients', () => {
    expect(switchAction(sub(), true)).toEqual({ kind: 'settings' })
    expect(switchAction(sub({ enabled: true }), false)).toEqual({
      kind: 'save',
      body: { enabled: false, sendTime: '09:00', roleIds: [], userIds: [] },
    })
    expect(switchAction(sub({ sendTime: '07:15', roleIds: ['r1'] }), true)).toEqual({
      kind: 'save',
      body: { enabled: true, sendTime: '07:15', roleIds: ['r1'], userIds: [] },
    })
  })

  it('refuses an enabled report without recipients and a time outside 00:00–23:59', () => {
    expect(validateSettings({ enabled: true, sendTime: '09:00', roleIds: [], userIds: [] })).toEqual({
      userIds: '开启后至少选择一个接收角色或接收人',
    })
    expect(validateSettings({ enabled: false, sendTime: '09:00', roleIds: [], userIds: [] })).toEqual({})
    for (const bad of ['24:00', '9:00', '', '12:60'])
      expect(validateSettings({ enabled: false, sendTime: bad, roleIds: [], userIds: [] }).sendTime).toBe('请选择发送时间')
  })

  it('words the result of 全部立即发送', () => {
    const cases: [Parameters<typeof sendAllMessage>[0], string, string][] = [
      [{ reports: 2, sent: 5, skipped: [] }, 'success', '已发送 2 份报表，共 5 条通知'],
      [{ reports: 1, sent: 3, skipped: ['周报', '月报'] }, 'success', '已发送 1 份报表，共 3 条通知，周报、月报未设置接收人已跳过'],
      [{ reports: 0, sent: 0, skipped: ['周报'] }, 'warning', '已开启的报表都未设置接收人，未发送'],
      [{ reports: 0, sent: 0, skipped: [] }, 'warning', '没有已开启的报表，未发送'],
      [{ reports: 1, sent: 2, skipped: [], failed: ['日报'] }, 'warning', '已发送 1 份报表，共 2 条通知，日报发送失败，可在发送日志中重发'],
    ]
    for (const [r, tone, text] of cases) expect(sendAllMessage(r)).toEqual({ tone, text })
  })

  it('describes log entries and offers a resend only for a failure not yet made good', () => {
    expect(recipientsText(log())).toBe('2 人：王海、赵售')
    expect(recipientsText(log({ recipientCount: 0, recipientNames: [] }))).toBe('—')
    expect(failureText(log())).toBe('通知投递失败，已重试 3 次')
    expect(failureText(log({ attempts: 1 }))).toBe('通知投递失败')
    expect(canResend(log())).toBe(true)
    expect(canResend(log({ resolvedAt: '2026-12-21T02:00:00Z' }))).toBe(false)
    expect(canResend(log({ status: 'success' }))).toBe(false)
  })
})
