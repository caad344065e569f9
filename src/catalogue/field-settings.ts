// The fixed account fields a game may show, hide or require, and how a game's settings resolve.
import type { FieldSetting, Game } from './types'

export interface GameFieldDefinition {
  key: string
  label: string
  /** Required on intake when the game has no setting. */
  defaultRequired?: boolean
  /** Can never be required. */
  noRequired?: boolean
  /** Hidden when the game has no setting. */
  defaultHidden?: boolean
}

export const GAME_FIELD_DEFINITIONS: readonly GameFieldDefinition[] = [
  { key: 'uid', label: 'UID' },
  { key: 'password', label: '游戏密码', defaultRequired: true },
  { key: 'realNameStatus', label: '实名状态', defaultRequired: true },
  { key: 'boundPhone', label: '绑定手机' },
  { key: 'sellerPhone', label: '卖家手机' },
  { key: 'costPrice', label: '回收价' },
  { key: 'sellingPrice', label: '报价' },
  { key: 'negotiable', label: '接受议价', noRequired: true },
  { key: 'recoveryEmployeeId', label: '回收客服' },
  { key: 'recoveryChannelId', label: '收号渠道' },
  { key: 'recoveryPaidAt', label: '收号付款时间' },
  { key: 'rebindAt', label: '换绑时间', defaultHidden: true, noRequired: true },
  { key: 'distributionTagId', label: '分发标签' },
  { key: 'tagIds', label: '账号标签' },
  { key: 'productTitle', label: '商品标题' },
  { key: 'productDescription', label: '商品描述' },
  { key: 'notes', label: '账号备注' },
]

/** One fixed field for a game (possibly absent); a required field is always visible. */
export function resolveFieldSetting(game: Pick<Game, 'fieldSettings'> | null | undefined, key: string): FieldSetting {
  const def = GAME_FIELD_DEFINITIONS.find((d) => d.key === key)
  if (!def) return { required: false, visible: true }
  const s = game?.fieldSettings?.[key]
  const required = !def.noRequired && (s ? s.required : !!def.defaultRequired)
  return { required, visible: required || (s ? s.visible : !def.defaultHidden) }
}

export function resolveFieldSettings(game: Pick<Game, 'fieldSettings'> | null | undefined): Record<string, FieldSetting> {
  return Object.fromEntries(GAME_FIELD_DEFINITIONS.map((d) => [d.key, resolveFieldSetting(game, d.key)]))
}
