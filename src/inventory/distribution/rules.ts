// The rules of a distribution run: which stores may be chosen and how they read, what refuses a
// confirmation, the withdrawal preview's entries and the notice after a run.
import type { GameAccount } from '../types'
import type { CheckAnswer, CheckItem, DistributeAnswer, DistributionAction, DistributionStore, PreviewAnswer, Problem } from './types'

export const DEFAULT_LEAD_MINUTES = 120
export const MAX_AHEAD_MS = 604_800_000

export const ACTION_LABELS: Record<DistributionAction, string> = { list: '上架', delist: '下架', renovate: '翻新', sync: '同步状态' }
export const ACTION_HINTS: Record<DistributionAction, string> = {
  list: '账号转为已上架，推送到所选店铺，报价按店铺比例与加价计算',
  delist: '到全部店铺下架，账号回到待上架',
  renovate: '逐个店铺先下架再重新上架，刷新平台排序',
  sync: '查询各店铺平台商品的最新状态',
}

export const storeTitle = (s: DistributionStore): string => s.storeName || s.notes || s.externalUserId || s.channelName || s.channelCode
export const platformName = (s: { channelName?: string; channelCode: string }): string => s.channelName || s.channelCode

export function targetText(accounts: Pick<GameAccount, 'number'>[]): string {
  return accounts.length === 1 ? `账号 ${accounts[0]?.number ?? ''}` : `${accounts.length} 个账号`
}

export function leadText(minutes: number): string {
  return minutes % 60 === 0 ? `${minutes / 60} 小时` : `${minutes} 分钟`
}

export type Tone = 'success' | 'warning' | 'danger' | 'info'
export interface Badge {
  text: string
  tone: Tone
  selectable: boolean
}

const two = (n: number) => String(n).padStart(2, '0')
export function monthDayTime(iso: string): string {
  const d = new Date(iso)
  return `${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`
}

/** The store's badge, which also decides whether it can be chosen for `count` accounts. */
export function storeBadge(s: DistributionStore, item: CheckItem | undefined, count: number): Badge {
  if (s.connectionStatus === 'expired') return { text: '登录已失效', tone: 'info', selectable: false }
  if (s.connectionStatus === 'connecting') return { text: '登录中', tone: 'info', selectable: false }
  if (s.connectionStatus !== 'verified') return { text: '未登录', tone: 'info', selectable: false }
  const listed = item?.listed ?? 0
  const scheduled = item?.scheduled ?? 0
  if (listed >= count) return { text: '已在售', tone: 'info', selectable: false }
  if (scheduled > 0 && scheduled + listed >= count) return { text: '预约中', tone: 'warning', selectable: false }
  const problems = item?.problems.length ?? 0
  if (problems > 0) return { text: `资料不全 ${problems}`, tone: 'danger', selectable: true }
  return { text: '已登录', tone: 'success', selectable: true }
}

/** The line under a store's name, or empty. */
export function storeLine(s: DistributionStore, item: CheckItem | undefined, count: number): string {
  const listed = item?.listed ?? 0
  const scheduled = item?.scheduled ?? 0
  if (item && scheduled > 0 && listed < count && scheduled + listed >= count && item.scheduledAt)
    return `预约 ${monthDayTime(item.scheduledAt)} 上架，可在任务中心取消`
  if (scheduled > 0) return `${scheduled} 个账号预约上架中`
  if (listed > 0 && listed < count) return `${listed} 个账号已在售，会跳过`
  if (item?.original?.code) return `原商品 ${item.original.code}`
  if (item?.original?.reason) return `${item.original.reason}，新建商品`
  return s.storeName && s.notes ? s.notes : ''
}

/** Per platform, the first signed-in store. */
export function preselect(stores: DistributionStore[]): string[] {
  const seen = new Set<string>()
  const out: string[] = []
  for (const s of stores) {
    if (s.connectionStatus !== 'verified' || seen.has(s.channelCode)) continue
    seen.add(s.channelCode)
    out.push(s.id)
  }
  return out
}

/** The chosen stores less those where the accounts are already all listed or scheduled. */
export function afterCheck(chosen: string[], check: CheckAnswer, count: number): string[] {
  const full = new Set(check.items.filter((i) => i.listed + i.scheduled >= count).map((i) => i.storeId))
  return chosen.filter((id) => !full.has(id))
}

/** Platforms with two or more chosen stores. */
export function duplicatePlatforms(stores: DistributionStore[], chosen: string[]): string[] {
  const n = new Map<string, { name: string; count: number }>()
  for (const s of stores) {
    if (!chosen.includes(s.id)) continue
    const e = n.get(s.channelCode) ?? { name: platformName(s), count: 0 }
    e.count++
    n.set(s.channelCode, e)
  }
  return [...n.values()].filter((e) => e.count >= 2).map((e) => e.name)
}

/** The chosen stores with problems, each with its store's own missing fields and its accounts'. */
export function chosenProblems(check: CheckAnswer | null, chosen: string[]) {
  if (!check) return []
  return check.items
    .filter((i) => chosen.includes(i.storeId) && i.problems.length > 0)
    .map((i) => {
      const storeFields = new Map<string, { label: string; hint?: string }>()
      const accounts = i.problems.map((p: Problem) => {
        const fields = p.fields?.length ? p.fields : [{ label: p.reason, store: false }]
        for (const f of fields) if (f.store) storeFields.set(f.label, f)
        return { accountId: p.accountId, number: p.number, labels: fields.filter((f) => !f.store).map((f) => f.label) }
      })
      return { storeId: i.storeId, count: i.problems.length, storeFields: [...storeFields.values()], accounts }
    })
}

/** Accounts still in their rebinding cooldown at `now`. */
export function inCooldown(accounts: GameAccount[], now: number): GameAccount[] {
  return accounts.filter((a) => a.rebindCooldownUntil && Date.parse(a.rebindCooldownUntil) > now)
}

export interface ListChoice {
  chosen: string[]
  check: CheckAnswer | null
  /** the local input's value, empty when listing now */
  scheduledAt?: string
  scheduled: boolean
  now: number
  leadMinutes: number
}

/** Why a `list` confirmation cannot go on, or null. */
export function listRefusal(c: ListChoice): string | null {
  if (c.chosen.length === 0) return '请至少选择一个店铺'
  if (c.check && (c.check.failures.length > 0 || chosenProblems(c.check, c.chosen).length > 0))
    return '资料不全，请先补齐或取消勾选资料不全的店铺'
  if (c.scheduled) {
    const at = c.scheduledAt ? Date.parse(c.scheduledAt) : NaN
    if (Number.isNaN(at)) return '请选择预约时间'
    if (at < c.now + c.leadMinutes * 60_000 - 60_000) return `预约时间最早为 ${leadText(c.leadMinutes)}后`
    if (at > c.now + MAX_AHEAD_MS) return '预约时间最晚为 7 天内'
  }
  return null
}

/** A local date-time input's text ("YYYY-MM-DDTHH:mm") for an instant. */
export function localInput(ms: number): string {
  const d = new Date(ms)
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`
}

export interface DelistEntry {
  storeId: string
  name: string
  badge: string
  warning: boolean
  line: string
}

/** One entry per store of the withdrawal preview. */
export function delistEntries(p: PreviewAnswer): DelistEntry[] {
  return p.items.map((s) => {
    const name = s.storeName || s.notes || platformName(s)
    const one = s.listings.length === 1 ? s.listings[0] : null
    const badge = one
      ? one.externalId
        ? [one.syncStatus, one.externalCode || one.externalId].filter(Boolean).join(' · ')
        : '平台无商品，直接撤下'
      : `${s.listings.length} 个账号`
    const without = s.listings.filter((l) => !l.externalId).length
    const line = one ? (p.accounts > 1 ? one.number : '') : without > 0 ? `其中 ${without} 个平台无商品，直接撤下` : ''
    return { storeId: s.storeId, name, badge, warning: !!one && !one.externalId, line }
  })
}

export interface RunNotice {
  kind: 'dialog' | 'tasks' | 'done'
  title: string
  lines: string[]
}

/** What the user is told after a run. */
export function runNotice(a: DistributeAnswer, action: DistributionAction, scheduledAt: string | null): RunNotice {
  const label = ACTION_LABELS[action]
  const total = a.tasks.reduce((n, t) => n + t.total, 0)
  if (a.failures.length > 0) {
    const whole = a.failures.filter((f) => !f.partial).length
    const partial = a.failures.length - whole
    const title = [whole ? `${whole} 个账号未处理` : '', partial ? `${partial} 个账号部分店铺未上架` : ''].filter(Boolean).join('，')
    const lines = [...(a.tasks.length ? [`已生成任务，共 ${total} 条明细`] : []), ...a.failures.map((f) => `${f.number}：${f.reason}`)]
    return { kind: 'dialog', title, lines }
  }
  if (a.tasks.length > 0) {
    const d = scheduledAt ? new Date(scheduledAt) : null
    const title = d
      ? `已预约 ${d.toLocaleString('zh-CN', { hour12: false, month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' })} 上架，共 ${total} 条明细`
      : `已生成${label}任务，共 ${total} 条明细`
    return { kind: 'tasks', title, lines: [] }
  }
  return { kind: 'done', title: `${label}完成`, lines: [] }
}
