// The rows of the global settings page and the rules of their dialogs.
import type { CsCallback, IntervalSetting, RecentNavigationSetting, RenovateSettings } from '../types'
import type { SettingKey, SettingValues } from '../api'

export type NumberSettingKey = Exclude<SettingKey, 'callback'>

export interface NumberField {
  key: string
  label: string
  /** shown after the label in full-width brackets */
  unit?: string
  hint: string
  min: number
  max: number
  messages: { required: string; min: string; max: string }
}

export interface NumberDialog {
  title: string
  success: string
  fields: NumberField[]
}

const unitMessages = (label: string, unit: string, max: number) => ({
  required: `请输入${label}`,
  min: `最少 0 ${unit}`,
  max: `最多 ${max} ${unit}`,
})

export const NUMBER_DIALOGS: Record<NumberSettingKey, NumberDialog> = {
  recent: {
    title: '修改最近访问',
    success: '最近访问设置已保存',
    fields: [
      {
        key: 'limit',
        label: '保留数量',
        hint: '全平台统一生效，默认8条，支持1至50条',
        min: 1,
        max: 50,
        messages: { required: '请输入保留数量', min: '最少 1 条', max: '最多 50 条' },
      },
    ],
  },
  renovate: {
    title: '修改翻新设置',
    success: '翻新设置已保存',
    fields: [
      {
        key: 'delaySeconds',
        label: '下架后等待',
        unit: '秒',
        hint: '翻新时先在平台下架，等待该时长后再重新上架，避免平台上架时间不刷新；默认15秒，0表示立即上架',
        min: 0,
        max: 300,
        messages: unitMessages('下架后等待', '秒', 300),
      },
      {
        key: 'batchGapMinutes',
        label: '两批翻新间隔',
        unit: '分钟',
        hint: '同一店铺上一批翻新结束后，间隔该时长才开始下一批；执行中的批次结束前下一批不会开始；默认0',
        min: 0,
        max: 1440,
        messages: unitMessages('两批翻新间隔', '分钟', 1440),
      },
      {
        key: 'accountGapSeconds',
        label: '每个号间隔',
        unit: '秒',
        hint: '一批翻新多个号时，翻新完一个号后等待该时长再翻新下一个，另计店铺的操作间隔；默认0',
        min: 0,
        max: 600,
        messages: unitMessages('每个号间隔', '秒', 600),
      },
    ],
  },
  sessionCheck: {
    title: '修改巡检间隔',
    success: '巡检间隔已保存',
    fields: [
      {
        key: 'intervalMinutes',
        label: '间隔分钟数',
        hint: '全平台统一生效，默认3分钟，支持1至60分钟，保存后下一轮巡检起生效',
        min: 1,
        max: 60,
        messages: { required: '请输入巡检间隔', min: '最少 1 分钟', max: '最多 60 分钟' },
      },
    ],
  },
  sync: {
    title: '修改同步间隔',
    success: '同步间隔已保存',
    fields: [
      {
        key: 'intervalMinutes',
        label: '间隔分钟数',
        hint: '全平台统一生效，默认20分钟，支持1至1440分钟，保存后下一次发起同步起生效',
        min: 1,
        max: 1440,
        messages: { required: '请输入同步间隔', min: '最少 1 分钟', max: '最多 1440 分钟' },
      },
    ],
  },
}

export const fieldLabel = (f: NumberField): string => (f.unit ? `${f.label}（${f.unit}）` : f.label)

/** The message for what was typed, or undefined when it is a whole number within the range. */
export function checkNumber(f: NumberField, typed: string): string | undefined {
  const t = typed.trim()
  if (!t) return f.messages.required
  if (!/^-?\d+$/.test(t)) return '请输入整数'
  const n = Number(t)
  if (n < f.min) return f.messages.min
  if (n > f.max) return f.messages.max
  return undefined
}

export const RECENT_LOWERED_WARNING = '保存后将移除所有账号超出数量的较早记录，增加数量不会恢复已移除的记录'

export interface SettingRow {
  key: SettingKey
  title: string
  description: string
}
export interface SettingSection {
  title: string
  rows: SettingRow[]
}

export const SECTIONS: SettingSection[] = [
  { title: '通用设置', rows: [{ key: 'recent', title: '最近访问', description: '设置每个账号在各工作身份下保留的最近访问数量' }] },
  {
    title: '业务设置',
    rows: [
      { key: 'renovate', title: '翻新设置', description: '控制翻新时下架与重新上架、相邻两个号、相邻两批之间的等待，全平台统一生效' },
      {
        key: 'sessionCheck',
        title: '店铺登录巡检间隔',
        description: '后台按此间隔检查所有店铺的登录状态，失效时发通知；间隔越短发现越快，但对平台的请求越多',
      },
      {
        key: 'sync',
        title: '同步间隔',
        description: '店铺同步账号与账号同步状态按上次同步时间限流，间隔内只能同步一次；间隔越短状态越及时，但对平台的请求越多',
      },
    ],
  },
  {
    title: '租户设置',
    rows: [
      {
        key: 'callback',
        title: '客服系统回调',
        description:
          '已开通客服系统的租户，账号状态变化时按此地址推送；请求带 X-QC-Timestamp 与 X-QC-Signature（HMAC-SHA256），失败自动重试，对方是否接收不影响工作台',
      },
    ],
  },
]

/** The value a loaded row shows. */
export function valueText<K extends SettingKey>(key: K, v: SettingValues[K]): string {
  switch (key) {
    case 'recent':
      return `每个工作身份保留 ${(v as RecentNavigationSetting).limit} 条记录`
    case 'renovate': {
      const r = v as RenovateSettings
      return `下架后等待 ${r.delaySeconds} 秒再上架 · 每个号间隔 ${r.accountGapSeconds} 秒 · 两批翻新间隔 ${r.batchGapMinutes} 分钟`
    }
    case 'sessionCheck':
      return `每 ${(v as IntervalSetting).intervalMinutes} 分钟检查一次`
    case 'sync':
      return `${(v as IntervalSetting).intervalMinutes} 分钟内只能同步一次`
    default:
      return (v as CsCallback).url || '未配置，不推送'
  }
}

/** The secret as the row shows it: its first 9 characters, the rest hidden. */
export const maskedSecret = (secret: string): string => (secret ? `${secret.slice(0, 9)}••••••••` : '')

/** A callback address: empty, or a whole http or https address. */
export function checkCallbackUrl(typed: string): string | undefined {
  const t = typed.trim()
  if (!t) return undefined
  if ([...t].length > 500) return '最多500字'
  try {
    const u = new URL(t)
    if ((u.protocol === 'http:' || u.protocol === 'https:') && u.hostname && !/\s/.test(t)) return undefined
  } catch {
    // not an address at all
  }
  return '须为 http 或 https 开头的完整网址'
}
