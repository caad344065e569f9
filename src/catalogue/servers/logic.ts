// The servers screen's rules: the two-level tree, its counters, the platform values of a type or
// server, and the account-type list the dialog checks and saves.
import type { AccountType, GameServer, PlatformValueSet } from '../types'

export interface ServerNode {
  server: GameServer
  children: GameServer[]
}

const bySortThenId = (a: GameServer, b: GameServer) =>
  a.sortOrder - b.sortOrder || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)

/** Regions with their servers; an entry whose region is missing shows at the top level. */
export function serverTree(all: GameServer[], gameId: string): ServerNode[] {
  const mine = all.filter((s) => s.gameId === gameId)
  const ids = new Set(mine.map((s) => s.id))
  const top = mine.filter((s) => !s.parentId || !ids.has(s.parentId)).sort(bySortThenId)
  return top.map((server) => ({ server, children: mine.filter((s) => s.parentId === server.id).sort(bySortThenId) }))
}

export function serverStats(all: GameServer[], gameId: string): { regions: number; selectable: number; disabled: number } {
  const mine = all.filter((s) => s.gameId === gameId)
  return {
    regions: mine.filter((s) => !s.parentId).length,
    selectable: mine.filter((s) => s.selectable && s.enabled).length,
    disabled: mine.filter((s) => !s.enabled).length,
  }
}

export interface PlatformValueLine {
  label: string
  text: string
  tone: 'value' | 'none' | 'missing' | 'unsupported'
  tooltip: string
}

const METHOD_LABEL = { import: '批量导入', single: '单个发布' } as const

/** One line per platform value set for an account type (by code) or a server (by id). */
export function platformValueLines(
  sets: PlatformValueSet[],
  kind: 'accountTypes' | 'servers',
  key: string,
  platforms: Record<string, boolean> | undefined,
): PlatformValueLine[] {
  return sets.map((set) => {
    const label = set.method ? `${set.platformName}·${METHOD_LABEL[set.method]}` : set.platformName
    if (platforms?.[set.platform] === false) return { label, text: '不支持', tone: 'unsupported', tooltip: '' }
    const map = set[kind] ?? {}
    const values = map[key] ?? []
    if (values.length > 0)
      return {
        label,
        text: values.map((v) => v.value).join(' / '),
        tone: 'value',
        tooltip: values.map((v) => `${v.label || v.key}：${v.value}`).join('\n'),
      }
    if (set.method && Object.keys(map).length === 0) return { label, text: '不区分', tone: 'none', tooltip: '' }
    return { label, text: '未配置', tone: 'missing', tooltip: '' }
  })
}

export interface AccountTypeRow {
  name: string
  code: string
  enabled: boolean
}

export const ACCOUNT_TYPE_CODE = /^[A-Z0-9]{1,16}$/

/** Per-row messages for the account-type dialog; empty when the list may be saved. */
export function accountTypeErrors(rows: AccountTypeRow[]): Record<number, { name?: string; code?: string }> {
  const errors: Record<number, { name?: string; code?: string }> = {}
  const seen = new Set<string>()
  rows.forEach((r, i) => {
    const e: { name?: string; code?: string } = {}
    const name = r.name.trim()
    if (!name) e.name = '请填写名称'
    else if ([...name].length > 32) e.name = '最多 32 个字'
    else if (seen.has(name)) e.name = '账号类型名称不能重复'
    seen.add(name)
    const code = r.code.trim()
    if (code && !ACCOUNT_TYPE_CODE.test(code)) e.code = '编码为 1～16 位大写字母或数字，留空自动生成'
    if (e.name || e.code) errors[i] = e
  })
  return errors
}

/** The complete list in shown order; platforms carried over from the type with the same code. */
export function accountTypesToSave(rows: AccountTypeRow[], existing: AccountType[]): AccountType[] {
  return rows.map((r, i) => {
    const code = r.code.trim()
    const before = code ? existing.find((t) => t.code === code) : undefined
    return { name: r.name.trim(), code, enabled: r.enabled, sortOrder: i, platforms: before ? { ...before.platforms } : {} }
  })
}
