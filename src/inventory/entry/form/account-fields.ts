// The account form's field list: the fixed fields of an account, governed by the chosen game's
// field settings, with the choices of the catalogue, and the game's attribute fields.
import { NONE, type FieldDescription, type FieldOption, type FormValues } from '@/core/components/business-form'
import type { CatalogRecord } from '@/core/reference-lists'
import { attributeFields, resolveFieldSetting } from '@/catalogue'
import type { AttributeSchema, Game, GameServer } from '@/catalogue/types'
import type { GameAccount } from '@/inventory/types'
import { readRecoveryPaidAt } from '../recovery-paid-at'

export const SECTION_BASIC = '基本信息'
export const SECTION_PRICE = '价格'
export const SECTION_RECOVERY = '回收与归属'
export const SECTION_PRODUCT = '商品资料'
export const SCREENSHOT_SECTION = '截图与凭证'
export const DISABLED_MARK = '（已停用）'
export const REAL_NAME_STATUSES = ['可二次', '不可二次', '包人脸'] as const

export interface AccountFormContext {
  /** The stored account; absent for a new one. */
  account?: GameAccount | null
  /** The form's initial values (the account's data or a new account's preset): held choices stay offered. */
  initial: FormValues
  /** The game chosen now. */
  gameId: unknown
  games: readonly Game[]
  servers: readonly GameServer[]
  employees: readonly CatalogRecord[]
  dictionary: readonly CatalogRecord[]
  schema: AttributeSchema | null
  mayViewCost: boolean
}

const chosen = (v: unknown): v is string | number => (typeof v === 'string' && v !== '' && v !== NONE) || typeof v === 'number'
const same = (a: unknown, b: unknown) => chosen(a) && chosen(b) && String(a) === String(b)
const textOf = (r: CatalogRecord) => String(r.displayName || r.name || r.label || r.id)
const marked = (label: string, enabled: boolean) => (enabled ? label : `${label}${DISABLED_MARK}`)
const bySort = <T extends { sortOrder?: number }>(list: readonly T[]) =>
  list.map((x, i) => [x, i] as const).sort((a, b) => (a[0].sortOrder ?? 0) - (b[0].sortOrder ?? 0) || a[1] - b[1]).map(([x]) => x)

/** Enabled games open for intake (not waiting for platform adaptation), plus the one the form started with. */
export function gameOptions(games: readonly Game[], held: unknown): FieldOption[] {
  const open = (g: Game) => g.enabled && g.awaitingAdaptation !== true
  return games
    .filter((g) => open(g) || same(g.id, held))
    .map((g) => ({ value: g.id, label: marked(g.name, open(g)), disabled: !open(g) }))
}

/** The game's account types by their order: enabled ones, plus the held one. */
export function accountTypeOptions(game: Game | undefined, held: unknown): FieldOption[] {
  return bySort(game?.accountTypes ?? [])
    .filter((t) => t.enabled || same(t.code, held))
    .map((t) => ({ value: t.code, label: marked(t.name, t.enabled), disabled: !t.enabled }))
}

const offered = (s: GameServer) => s.enabled && s.selectable !== false

/**
 * The servers an account of the game may take: enabled selectable ones (a region with such
 * servers is chosen through them), each named with its region, plus the held one.
 */
export function serverOptions(servers: readonly GameServer[], gameId: unknown, held: unknown): FieldOption[] {
  if (!chosen(gameId)) return []
  const own = servers.filter((s) => same(s.gameId, gameId))
  const byId = new Map(own.map((s) => [s.id, s]))
  const path = (s: GameServer): string => {
    const names = [s.name]
    const seen = new Set([s.id])
    for (let p = byId.get(s.parentId); p && !seen.has(p.id); p = byId.get(p.parentId)) {
      names.unshift(p.name)
      seen.add(p.id)
    }
    return names.join(' / ')
  }
  const option = (s: GameServer): FieldOption => ({ value: s.id, label: marked(path(s), s.enabled), disabled: !offered(s) })
  const out: FieldOption[] = []
  const tops = bySort(own.filter((s) => !s.parentId || !byId.has(s.parentId)))
  for (const top of tops) {
    const children = bySort(own.filter((s) => s.parentId === top.id))
    const offeredChildren = children.filter(offered)
    if ((offered(top) && offeredChildren.length === 0) || same(top.id, held)) out.push(option(top))
    for (const c of children) if (offered(c) || same(c.id, held)) out.push(option(c))
  }
  return out
}

/** Whether the game has a server an account could take. */
export function hasSelectableServers(servers: readonly GameServer[], gameId: unknown): boolean {
  return chosen(gameId) && servers.some((s) => same(s.gameId, gameId) && offered(s))
}

/** Employees who may buy accounts: `canRecover`, or when the record has none, the role "recovery". */
export function mayRecover(e: CatalogRecord): boolean {
  if (typeof e.canRecover === 'boolean') return e.canRecover
  return Array.isArray(e.roles) && e.roles.includes('recovery')
}

export function employeeOptions(employees: readonly CatalogRecord[], held: unknown): FieldOption[] {
  return employees
    .filter((e) => (e.enabled !== false && mayRecover(e)) || same(e.id, held))
    .map((e) => {
      const usable = e.enabled !== false && mayRecover(e)
      return { value: String(e.id), label: marked(textOf(e), e.enabled !== false), disabled: !usable }
    })
}

/** Items of one dictionary type: the usable ones, plus those held (shown disabled). */
export function dictionaryOptions(items: readonly CatalogRecord[], type: string, held: unknown): FieldOption[] {
  const heldSet = new Set((Array.isArray(held) ? held : [held]).filter(chosen).map(String))
  return items
    .filter((d) => d.type === type)
    .filter((d) => (d.enabled !== false && d.deleted !== true) || heldSet.has(String(d.id)))
    .map((d) => {
      const usable = d.enabled !== false && d.deleted !== true
      return { value: String(d.id), label: marked(textOf(d), usable), disabled: !usable }
    })
}

const paidAtCheck = (value: unknown): string | null => {
  const read = readRecoveryPaidAt(typeof value === 'string' ? value : String(value))
  return read.ok ? null : read.message
}

/** The fixed fields of one section, before the game's settings apply. */
function fixedFields(ctx: AccountFormContext): Record<string, FieldDescription[]> {
  const existing = !!ctx.account
  const gameId = ctx.gameId
  const game = chosen(gameId) ? ctx.games.find((g) => same(g.id, gameId)) : undefined
  const heldOfGame = same(ctx.initial.gameId, gameId)
  const types = accountTypeOptions(game, heldOfGame ? ctx.initial.accountType : undefined)
  const heldServer = heldOfGame ? ctx.initial.serverId : undefined
  const servers = serverOptions(ctx.servers, gameId, heldServer)
  const serversSelectable = hasSelectableServers(ctx.servers, gameId)
  const holdsServer = chosen(heldServer) && servers.some((o) => same(o.value, heldServer))
  const noGame = !chosen(gameId)

  const basic: FieldDescription[] = [
    { name: 'gameId', label: '游戏', type: 'select', required: true, options: gameOptions(ctx.games, ctx.initial.gameId) },
    {
      name: 'accountType',
      label: '账号类型',
      type: 'select',
      options: types,
      disabled: noGame,
      required: !!game?.accountTypes?.some((t) => t.enabled),
    },
    {
      name: 'serverId',
      label: '区服',
      type: 'select',
      options: servers,
      disabled: noGame,
      hidden: !noGame && !serversSelectable && !holdsServer,
      required: serversSelectable,
    },
    { name: 'loginAccount', label: '游戏账号', required: true, placeholder: '请输入游戏账号' },
    { name: 'uid', label: 'UID', maxLength: 64, placeholder: '请输入游戏角色 UID' },
    {
      name: 'password',
      label: existing ? '新密码（留空保持）' : '游戏密码',
      type: 'password',
      placeholder: existing ? '留空则不修改' : '请输入游戏密码',
    },
    {
      name: 'realNameStatus',
      label: '实名状态',
      type: 'select',
      options: REAL_NAME_STATUSES.map((v) => ({ value: v, label: v })),
    },
  ]
  const price: FieldDescription[] = [
    ...(existing && !ctx.mayViewCost ? [] : [{ name: 'costPrice', label: '回收价（元）', placeholder: '0.00' }]),
    { name: 'sellingPrice', label: '报价（元）', placeholder: '0.00' },
    { name: 'negotiable', label: '接受议价', type: 'switch', initialValue: true, description: '上架和同步到平台时使用' },
  ]
  const recovery: FieldDescription[] = [
    {
      name: 'recoveryEmployeeId',
      label: '回收客服',
      type: 'select',
      options: employeeOptions(ctx.employees, ctx.initial.recoveryEmployeeId),
    },
    {
      name: 'recoveryChannelId',
      label: '收号渠道',
      type: 'select',
      options: dictionaryOptions(ctx.dictionary, 'recovery_channel', ctx.initial.recoveryChannelId),
    },
    {
      name: 'recoveryPaidAt',
      label: '收号付款时间',
      type: 'datetime-local',
      placeholder: '如 2026-11-25 14:30',
      check: paidAtCheck,
    },
    {
      name: 'distributionTagId',
      label: '分发标签',
      type: 'select',
      options: dictionaryOptions(ctx.dictionary, 'distribution_tag', ctx.initial.distributionTagId),
    },
    {
      name: 'tagIds',
      label: '账号标签',
      type: 'multi_select',
      initialValue: [],
      options: dictionaryOptions(ctx.dictionary, 'account_tag', ctx.initial.tagIds),
      description: '在业务字典「账号标签」中维护',
    },
    { name: 'boundPhone', label: '绑定手机', placeholder: '请输入绑定手机号' },
    { name: 'rebindAt', label: '换绑时间', type: 'date', description: '月CD到期为换绑当天加 31 天' },
    { name: 'sellerPhone', label: '卖家手机', placeholder: '请输入卖家手机号' },
    { name: 'notes', label: '账号备注', type: 'textarea', placeholder: '请输入账号备注' },
  ]
  const product: FieldDescription[] = [
    { name: 'productTitle', label: '商品标题', wide: true, placeholder: '请输入商品标题' },
    { name: 'productDescription', label: '商品描述', type: 'textarea', placeholder: '请输入商品描述' },
  ]
  const settle = (section: string, list: FieldDescription[]) =>
    list.map((f) => governed({ ...f, section }, game, ctx.account))
  return {
    [SECTION_BASIC]: settle(SECTION_BASIC, basic),
    [SECTION_PRICE]: settle(SECTION_PRICE, price),
    [SECTION_RECOVERY]: settle(SECTION_RECOVERY, recovery),
    [SECTION_PRODUCT]: settle(SECTION_PRODUCT, product),
  }
}

/** The game's setting of a fixed field: hidden when not visible, required when required. */
function governed(f: FieldDescription, game: Game | undefined, account: GameAccount | null | undefined): FieldDescription {
  const s = resolveFieldSetting(game, f.name)
  const out = { ...f }
  if (!s.visible) out.hidden = true
  // A stored password stays when the field is left empty, so it never has to be typed again.
  if (s.required && !(f.name === 'password' && account?.hasPassword)) out.required = true
  return out
}

/** The whole field list in the form's order. */
export function accountFields(ctx: AccountFormContext): FieldDescription[] {
  const fixed = fixedFields(ctx)
  const attrs = ctx.schema
    ? attributeFields(ctx.schema, {
        values: ctx.account && same(ctx.account.gameId, ctx.gameId) ? ctx.account.gameAttributes : undefined,
        accountForm: true,
        accountId: ctx.account?.id,
      })
    : []
  const isNew = !ctx.account
  const intake: FieldDescription[] = []
  const rest: FieldDescription[] = []
  for (const f of attrs) {
    if (f.requiredOnIntake && !f.disabled) {
      // Pictures can only be added once the account exists, so they cannot hold a new one back.
      const required = isNew && f.type !== 'image'
      intake.push({ ...f, section: SECTION_BASIC, inline: true, ...(required ? { required: true } : {}) })
    } else rest.push(f)
  }
  return [
    ...fixed[SECTION_BASIC]!,
    ...intake,
    ...fixed[SECTION_PRICE]!,
    ...fixed[SECTION_RECOVERY]!,
    ...fixed[SECTION_PRODUCT]!,
    ...rest,
  ]
}

export interface ScreenshotRights {
  can: (key: string) => boolean
  canEdit: (record: GameAccount, key: string) => boolean
}

/**
 * Whether the editable form shows the screenshot block: a stored account the user may edit with
 * "account.screenshots" and that is not void; a new one with "account.view" and "account.screenshots".
 */
export function showsScreenshotBlock(account: GameAccount | null | undefined, readonly: boolean, rights: ScreenshotRights): boolean {
  if (readonly) return false
  if (!account) return rights.can('account.view') && rights.can('account.screenshots')
  return rights.canEdit(account, 'account.screenshots') && account.accountStatus !== '作废号'
}
