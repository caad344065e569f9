// The account form's values: what a stored account starts with, what is sent when saving, and
// what the entry dialog reads from an entry (its snapshot and summary).
import { NONE, type FormValues } from '@/core/components/business-form'
import { localDay, localDayStart } from '@/core/format'
import { ATTRIBUTE_PREFIX } from '@/catalogue'
import type { Game, GameServer } from '@/catalogue/types'
import type { GameAccount } from '@/inventory/types'
import { paidAtText, readRecoveryPaidAt } from '../recovery-paid-at'
import type { EntrySnapshot, EntrySummary } from './types'

/** The account's own fields the form edits (the attributes come from the schema). */
export const ACCOUNT_FIELD_NAMES = [
  'gameId', 'accountType', 'serverId', 'loginAccount', 'uid', 'password', 'realNameStatus',
  'costPrice', 'sellingPrice', 'negotiable',
  'recoveryEmployeeId', 'recoveryChannelId', 'recoveryPaidAt', 'distributionTagId', 'tagIds',
  'boundPhone', 'rebindAt', 'sellerPhone', 'notes', 'productTitle', 'productDescription',
] as const

const isSet = (v: unknown): boolean =>
  v !== undefined && v !== null && !(typeof v === 'string' && (v.trim() === '' || v === NONE)) && !(Array.isArray(v) && v.length === 0)

/** A stored account as the form's initial values; fields it lacks start empty. */
export function accountInitialValues(account: GameAccount): FormValues {
  const a = account as unknown as Record<string, unknown>
  const out: FormValues = {}
  for (const name of ACCOUNT_FIELD_NAMES) {
    const v = a[name]
    if (v !== undefined && v !== null && v !== '') out[name] = Array.isArray(v) ? [...(v as unknown[])] : v
  }
  // The password is never part of the record; the field only takes a new one.
  out.password = ''
  out.recoveryPaidAt = paidAtText(account.recoveryPaidAt)
  // A date-only field edits the local day its stored instant falls on.
  if (account.rebindAt) out.rebindAt = localDay(account.rebindAt)
  out.tagIds = Array.isArray(account.tagIds) ? [...account.tagIds] : []
  return out
}

export type CollectResult = { ok: true; values: FormValues } | { ok: false; field: string; message: string }

/**
 * The values to send: attribute values move into `gameAttributes` where they differ from what
 * is stored (a null where nothing is stored is no change; clearing a stored value sends null),
 * `tagIds` is always a list, the payment time becomes an ISO instant and a picked day the instant
 * its local day starts.
 */
export function collectAccount(
  values: FormValues,
  stored: Record<string, unknown> | null | undefined,
  /** The account moved to another game: its stored values of the old game's attributes are cleared. */
  gameChanged = false,
): CollectResult {
  const out: FormValues = {}
  const attributes: Record<string, unknown> = {}
  const before = stored ?? {}
  if (gameChanged) {
    for (const [id, was] of Object.entries(before)) if (was !== null && was !== undefined) attributes[id] = null
  }
  for (const [key, value] of Object.entries(values)) {
    if (!key.startsWith(ATTRIBUTE_PREFIX)) {
      out[key] = value
      continue
    }
    const id = key.slice(ATTRIBUTE_PREFIX.length)
    const was = before[id] ?? null
    const now = value === undefined ? null : value
    if (JSON.stringify(was) !== JSON.stringify(now)) attributes[id] = now
    else delete attributes[id]
  }
  if (Object.keys(attributes).length > 0) out.gameAttributes = attributes
  out.tagIds = Array.isArray(out.tagIds) ? out.tagIds : []
  if ('recoveryPaidAt' in out) {
    const raw = out.recoveryPaidAt
    if (isSet(raw)) {
      const read = readRecoveryPaidAt(String(raw))
      if (!read.ok) return { ok: false, field: 'recoveryPaidAt', message: read.message }
      out.recoveryPaidAt = read.value
    }
  }
  if (typeof out.rebindAt === 'string' && isSet(out.rebindAt)) out.rebindAt = localDayStart(out.rebindAt) ?? out.rebindAt
  return { ok: true, values: out }
}

/** The current values without the login and the password: what "复制当前账号" carries over. */
export function copyableValues(values: FormValues): FormValues {
  const { loginAccount: _login, password: _password, ...rest } = values
  return rest
}

export function entrySnapshot(values: FormValues): EntrySnapshot {
  const out: EntrySnapshot = {}
  for (const key of ['gameId', 'accountType', 'serverId'] as const) {
    const v = values[key]
    if (isSet(v)) out[key] = String(v)
  }
  return out
}

export function entrySummary(values: FormValues, games: readonly Game[], servers: readonly GameServer[]): EntrySummary {
  const snap = entrySnapshot(values)
  const game = snap.gameId ? games.find((g) => String(g.id) === snap.gameId) : undefined
  const typeName = snap.accountType
    ? (game?.accountTypes?.find((t) => t.code === snap.accountType)?.name ?? snap.accountType)
    : ''
  const serverName = snap.serverId ? (servers.find((s) => String(s.id) === snap.serverId)?.name ?? '') : ''
  const login = values.loginAccount
  return {
    account: typeof login === 'string' ? login.trim() : '',
    game: game?.name ?? '',
    server: [typeName, serverName].filter((t) => t !== '').join(' · '),
  }
}

/** The values a game switch clears: account type, server and every attribute. */
export function gameSwitchReset(values: FormValues): FormValues {
  const out: FormValues = { accountType: NONE, serverId: NONE }
  for (const key of Object.keys(values)) if (key.startsWith(ATTRIBUTE_PREFIX)) out[key] = null
  return out
}

/** The cooldown after "换绑时间" in the read-only form: "剩 <N> 天 · <MM-DD> 到期", or "无CD". */
export function rebindCooldownText(account: Pick<GameAccount, 'rebindCooldownDays' | 'rebindCooldownUntil'>): string {
  const days = account.rebindCooldownDays ?? 0
  if (days > 0) return `剩 ${days} 天 · ${localDay(account.rebindCooldownUntil).slice(5)} 到期`
  return '无CD'
}
