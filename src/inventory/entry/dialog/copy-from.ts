// "从旧编码复制资料": a new entry preset from an account bought earlier with the same login. The
// recovery side (cost, employee, channel, payment time) is left to be filled in afresh.
import { localDay } from '@/core/format'
import type { GameAccount } from '../../types'

const COPIED = [
  'gameId',
  'accountType',
  'serverId',
  'uid',
  'realNameStatus',
  'boundPhone',
  'rebindAt',
  'productTitle',
  'productDescription',
  'sellingPrice',
  'negotiable',
  'distributionTagId',
  'tagIds',
  'notes',
] as const

const isSet = (v: unknown) => v !== null && v !== undefined && v !== '' && !(Array.isArray(v) && v.length === 0)

export function presetFromEarlier(account: GameAccount, login: string): Record<string, unknown> {
  const preset: Record<string, unknown> = { loginAccount: login }
  const source = account as unknown as Record<string, unknown>
  for (const name of COPIED) {
    const v = source[name]
    if (isSet(v)) preset[name] = Array.isArray(v) ? [...v] : v
  }
  // A date-only value is carried as the local day it shows, not the stored instant's UTC date.
  if (isSet(preset.rebindAt)) preset.rebindAt = localDay(preset.rebindAt)
  for (const [id, v] of Object.entries(account.gameAttributes ?? {}))
    if (isSet(v)) preset[`attribute_${id}`] = Array.isArray(v) ? [...v] : v
  return preset
}

export const copiedMessage = (number: string) => `已复制 ${number} 的资料，回收信息请重新填写`
