// The storefront settings form: its editable copy of the settings, validation over both tabs,
// card attribute choices, and the body of a save.
import type { SelectionContact, SelectionSettings, SelectionSettingsBody, PriceMode, SoldMode } from './types'

export const MAX_CONTACTS = 5
export const MAX_CARD_ATTRS = 4
export const FORM_INVALID = '有内容填写不正确，请检查两个页签'
export const CARD_ATTR_LIMIT = '每个游戏最多选 4 个卡片属性'

export interface SettingsForm {
  enabled: boolean
  shopName: string
  bannerTitle: string
  bannerSubtitle: string
  banner: string
  notice: string
  contacts: SelectionContact[]
  gameIds: string[]
  statuses: string[]
  soldMode: SoldMode
  priceMode: PriceMode
  cardAttrs: Record<string, string[]>
}

export function formOf(s: SelectionSettings): SettingsForm {
  const cardAttrs: Record<string, string[]> = {}
  for (const g of s.games) if (g.cardAttrs.length) cardAttrs[g.id] = [...g.cardAttrs]
  return {
    enabled: s.enabled,
    shopName: s.shopName,
    bannerTitle: s.bannerTitle,
    bannerSubtitle: s.bannerSubtitle,
    banner: s.banner,
    notice: s.notice,
    contacts: s.contacts.map((c) => ({ ...c })),
    gameIds: [...s.gameIds],
    statuses: [...s.statuses],
    soldMode: s.soldMode,
    priceMode: s.priceMode,
    cardAttrs,
  }
}

/** Whether the form differs from the loaded settings (lists of ids compared as given, in order). */
export function formChanged(form: SettingsForm, loaded: SelectionSettings): boolean {
  return JSON.stringify(form) !== JSON.stringify(formOf(loaded))
}

const chars = (s: string) => [...s.trim()].length

export type FormErrors = Record<string, string>

/** Every invalid field of both tabs, keyed by field ("contacts.1.name" for a contact's). */
export function settingsErrors(f: SettingsForm): FormErrors {
  const e: FormErrors = {}
  const max = (key: keyof SettingsForm, n: number, msg: string) => {
    if (chars(String(f[key])) > n) e[key] = msg
  }
  max('shopName', 20, '店铺名称最多20字')
  max('bannerTitle', 20, '主标题最多20字')
  max('bannerSubtitle', 40, '副标题最多40字')
  max('notice', 60, '公告最多60字')
  if (f.contacts.length > MAX_CONTACTS) e.contacts = '最多设置 5 个客服'
  f.contacts.forEach((c, i) => {
    if (!chars(c.name)) e[`contacts.${i}.name`] = '请填写称呼'
    else if (chars(c.name) > 10) e[`contacts.${i}.name`] = '称呼最多10字'
    if (!chars(c.wechat)) e[`contacts.${i}.wechat`] = '请填写微信号'
    else if (chars(c.wechat) > 30) e[`contacts.${i}.wechat`] = '微信号最多30字'
  })
  if (!f.statuses.length) e.statuses = '至少选择一个展示状态'
  for (const [game, ids] of Object.entries(f.cardAttrs)) if (ids.length > MAX_CARD_ATTRS) e[`cardAttrs.${game}`] = '每个游戏最多选 4 个'
  return e
}

/**
 * Toggles one card attribute of a game: a chosen one is removed (the later ones move up), a new
 * one is appended; a fifth is refused with the limit's message and changes nothing.
 */
export function toggleCardAttr(
  cardAttrs: Record<string, string[]>,
  gameId: string,
  attrId: string,
): { cardAttrs: Record<string, string[]>; refused?: string } {
  const current = cardAttrs[gameId] ?? []
  if (current.includes(attrId)) {
    const rest = current.filter((id) => id !== attrId)
    const next = { ...cardAttrs }
    if (rest.length) next[gameId] = rest
    else delete next[gameId]
    return { cardAttrs: next }
  }
  if (current.length >= MAX_CARD_ATTRS) return { cardAttrs, refused: CARD_ATTR_LIMIT }
  return { cardAttrs: { ...cardAttrs, [gameId]: [...current, attrId] } }
}

/** The position (1 to 4) of a chosen card attribute, else 0. */
export function cardAttrPosition(cardAttrs: Record<string, string[]>, gameId: string, attrId: string): number {
  return (cardAttrs[gameId] ?? []).indexOf(attrId) + 1
}

/** The games whose card attributes are chosen: the open games, all games when none is ticked. */
export function openGames<G extends { id: string }>(games: G[], gameIds: string[]): G[] {
  return gameIds.length ? games.filter((g) => gameIds.includes(g.id)) : games
}

export function bodyOf(f: SettingsForm, regenerateCode: boolean): SelectionSettingsBody {
  return {
    ...f,
    shopName: f.shopName.trim(),
    bannerTitle: f.bannerTitle.trim(),
    bannerSubtitle: f.bannerSubtitle.trim(),
    notice: f.notice.trim(),
    contacts: f.contacts.map((c) => ({ ...c, name: c.name.trim(), wechat: c.wechat.trim() })),
    regenerateCode,
  }
}

/** The storefront link, and an entry's under it. */
export function storefrontLink(base: string, code: string): string {
  return `${base.replace(/\/+$/, '')}/s/${code}`
}
export function entryLink(base: string, code: string, accessCode: string): string {
  return `${storefrontLink(base, code)}/${accessCode}`
}

export const BANNER_MAX_BYTES = 3145728
export const QR_MAX_BYTES = 2097152

export function bannerFileError(file: Pick<File, 'type' | 'size'>): string | null {
  const ok = ['image/png', 'image/jpeg', 'image/webp'].includes(file.type) && file.size <= BANNER_MAX_BYTES
  return ok ? null : '请选择3MiB以内的PNG、JPEG或WebP图片'
}
export function qrFileError(file: Pick<File, 'type' | 'size'>): string | null {
  const ok = ['image/png', 'image/jpeg'].includes(file.type) && file.size <= QR_MAX_BYTES
  return ok ? null : '请选择2MiB以内的PNG或JPEG图片'
}

/**
 * Numbers image reads per slot: a read started later wins, so a slow read of an earlier file
 * never overwrites a newer choice.
 */
export function createImageReads() {
  const latest = new Map<string, number>()
  let n = 0
  return {
    async read(slot: string, reader: () => Promise<string>, apply: (url: string) => void): Promise<void> {
      const mine = ++n
      latest.set(slot, mine)
      const url = await reader()
      if (latest.get(slot) === mine) apply(url)
    },
    /** Forgets pending reads of a slot ("恢复默认", a removed contact). */
    cancel(slot: string): void {
      latest.set(slot, ++n)
    },
  }
}
