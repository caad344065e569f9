// The task center's rules: merging polled changes, displayed states and tones, time texts, titles
// and summaries. Pure functions; the panel and its tests share them.
import type { PlatformTask, SyncProgress, SyncSummary, TaskChangesAnswer, TaskItem, TaskListing } from './types'

export const PAGE_SIZE = 20
export const POLL_MS = 5000
export const CLOCK_MS = 30_000
export const DETAIL_REFRESH_MS = 3000
export const TYPES = ['上架', '下架', '翻新', '同步', '同步账号', '更新商品'] as const
export const STATES = ['排队', '执行中', '等待平台', '成功', '部分失败', '失败', '已取消'] as const

// ---- listing rules the task center needs ----
const withdrawn = (l: TaskListing) => Boolean(l.withdrawnAt)
export function isAwaitingPlatformReview(l: TaskListing): boolean {
  return !withdrawn(l) && !l.publishStep && l.syncStatus === '待审核'
}
export function isPublishQueryTimedOut(l: TaskListing): boolean {
  return !withdrawn(l) && l.publishWatch?.status === '查询超时'
}

// ---- change merge ----
/** The rows shown, each as "id:version", for the poll. */
export function knownParam(rows: readonly PlatformTask[]): string {
  return rows.map((r) => `${r.id}:${r.version}`).join(',')
}

export interface MergeContext {
  page: number
  keyword: string
  pageSize?: number
}

/**
 * The rows after a poll: removed rows go, changed rows take their data, and on the first page
 * without a keyword new tasks not yet shown come first, cut to the page size. Null: nothing changed.
 */
export function mergeChanges(rows: readonly PlatformTask[], total: number, answer: TaskChangesAnswer, ctx: MergeContext) {
  if (!answer.items.length && answer.total === total) return null
  const byKey = new Map(answer.items.map((c) => [c.key, c]))
  let next = rows
    .filter((r) => byKey.get(r.id)?.type !== 'remove')
    .map((r) => {
      const c = byKey.get(r.id)
      return c && c.type !== 'new' && c.type !== 'remove' && c.data ? c.data : r
    })
  if (ctx.page === 1 && !ctx.keyword) {
    const shown = new Set(next.map((r) => r.id))
    const fresh = answer.items.filter((c) => c.type === 'new' && c.data && !shown.has(c.key)).map((c) => c.data!)
    if (fresh.length) next = [...fresh, ...next].slice(0, ctx.pageSize ?? PAGE_SIZE)
  }
  return { rows: next, total: answer.total }
}

/** Numbers each load; a poll answer is used only while no load happened since it was sent. */
export function createLoadGuard() {
  let loads = 0
  return {
    loaded(): void {
      loads++
    },
    stamp(): number {
      return loads
    },
    current(stamp: number): boolean {
      return stamp === loads
    },
  }
}

// ---- displayed state ----
const LISTING_TYPES = new Set(['上架'])

export function displayState(t: PlatformTask, now: number, waitingAgent: boolean): string {
  if (t.status === '成功' && LISTING_TYPES.has(t.type) && t.items.some((i) => i.status === '成功' && i.listing && isAwaitingPlatformReview(i.listing)))
    return '待平台审核'
  if (t.status === '排队' && t.scheduledAt && Date.parse(t.scheduledAt) > now) return '预约中'
  if (t.status === '排队' && waitingAgent) return '等待登录机'
  return t.status
}

export type Tone = 'pink' | 'grey' | 'cyan' | 'green' | 'blue' | 'purple' | 'yellow'
const TONES: Record<string, Tone> = {
  失败: 'pink',
  已取消: 'grey',
  待平台审核: 'cyan',
  成功: 'green',
  执行中: 'blue',
  排队: 'purple',
  等待平台: 'cyan',
  等待登录机: 'grey',
  部分失败: 'pink',
  预约中: 'yellow',
}
export function stateTone(state: string): Tone {
  return TONES[state] ?? 'grey'
}

/** An item's state as the detail shows it. */
export function itemState(i: TaskItem, storeWaitsLogin: boolean): string {
  if (i.status === '排队' && storeWaitsLogin) return '等待店铺登录'
  const l = i.listing
  if (i.status === '成功' && l && !l.withdrawnAt && l.syncStatus) {
    if (isAwaitingPlatformReview(l)) return '待平台审核'
    const state = l.publishStep || l.syncStatus
    return state === '上架中' ? '上架成功' : `成功 - ${state}`
  }
  return i.status
}

// ---- time texts ----
const two = (n: number) => String(n).padStart(2, '0')

/** "05-01 14:30", with the year in front outside the current year. */
export function scheduleTimeText(iso: string, now: number): string {
  const d = new Date(iso)
  if (Number.isNaN(d.getTime())) return ''
  const text = `${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`
  return d.getFullYear() === new Date(now).getFullYear() ? text : `${d.getFullYear()}-${text}`
}

export function countdownText(iso: string, now: number): string {
  const left = Date.parse(iso) - now
  if (!(left > 0)) return '已到点，等待执行'
  const minutes = Math.ceil(left / 60_000)
  const d = Math.floor(minutes / 1440)
  const h = Math.floor((minutes % 1440) / 60)
  const m = minutes % 60
  if (d > 0) return `还有 ${d} 天 ${h} 小时`
  if (h > 0) return `还有 ${h} 小时 ${m} 分`
  return `还有 ${m} 分`
}

export function localTimeText(iso: string | null | undefined): string {
  if (!iso) return '—'
  const d = new Date(iso)
  if (Number.isNaN(d.getTime())) return '—'
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`
}

// ---- titles and summaries ----
export function taskTitle(t: PlatformTask): string {
  const games = [...new Set(t.items.map((i) => i.gameName).filter(Boolean))].join('、')
  const first = t.items[0]
  if (!first) return t.channelName || t.type
  const accounts = new Set(t.items.map((i) => i.accountId)).size
  return `${games} · ${first.number}${accounts > 1 ? ` 等 ${accounts} 个` : ''}`
}

export function syncSummaryText(s: SyncSummary | null): string {
  if (!s) return '—'
  const parts = [`已处理 ${s.done} / ${s.total}`]
  const named: [keyof SyncSummary, string][] = [
    ['created', '新建'],
    ['linked', '关联'],
    ['updated', '更新'],
    ['unchanged', '无变化'],
    ['duplicate', '历史商品'],
    ['ignored', '未匹配'],
    ['failed', '失败'],
    ['images', '图片'],
  ]
  for (const [k, label] of named) if (s[k]) parts.push(`${label} ${s[k]}`)
  return parts.join(' · ')
}

const countsText = (counts: Record<string, number>) =>
  Object.entries(counts)
    .filter(([, n]) => n > 0)
    .map(([s, n]) => `${s} ${n}`)
    .join(' · ')

export function summaryText(t: PlatformTask): string {
  if (t.type === '同步账号') return [syncSummaryText(t.summary), t.error].filter(Boolean).join(' · ')
  const parts: string[] = []
  if (t.error) parts.push(t.error)
  parts.push(`共 ${t.accountTotal} 个账号`)
  const counts =
    t.channels.length > 1 ? t.channels.map((c) => `${c.channelName}：${countsText(c.counts)}`).join('；') : countsText(t.counts)
  if (counts) parts.push(counts)
  if (t.pendingAuth > 0) parts.push(`${t.items.some((i) => i.listing?.auth?.kind === 'publish') ? '待扫码' : '待授权'} ${t.pendingAuth}`)
  const timedOut = t.items.filter((i) => i.listing && isPublishQueryTimedOut(i.listing)).length
  if (timedOut) parts.push(`查询超时 ${timedOut}`)
  if (t.waitingLoginStores.length) parts.push(`等待店铺登录：${t.waitingLoginStores.join('、')}`)
  return parts.join(' · ')
}

export function summaryAlarming(t: PlatformTask): boolean {
  return Boolean(t.error) || (t.counts['失败'] ?? 0) > 0 || (t.counts['待人工'] ?? 0) > 0
}

export function progressText(p: SyncProgress | undefined): string {
  if (!p) return ''
  let text = p.game ? `${p.game} · ` : ''
  if (p.stage === '处理商品') text += `处理商品 ${p.done ?? 0} / ${p.total ?? 0}`
  else {
    text += '读取商品列表 '
    if (p.tab) text += `页签「${p.tab}」`
    text += p.pages ? `第 ${p.page ?? 1} / ${p.pages} 页` : `第 ${p.page ?? 1} 页`
    text += `，已读 ${p.fetched ?? 0} 条`
  }
  return text
}

/** The permission that acts on a task of this type. */
export function actionKey(type: string): string {
  if (type === '同步账号') return 'platforms.sync'
  if (type === '下架') return 'account.listing-withdraw'
  return 'account.listing-create'
}

export function canRetryTask(t: PlatformTask): boolean {
  if (t.type === '同步账号') return ['失败', '部分失败', '已取消'].includes(t.status)
  return (t.counts['失败'] ?? 0) > 0 || (t.counts['待人工'] ?? 0) > 0
}

export function canCancelRest(t: PlatformTask): boolean {
  if (t.type === '同步账号') return t.status === '排队' || t.status === '执行中'
  return (t.counts['排队'] ?? 0) > 0 || (t.counts['等待平台'] ?? 0) > 0 || (t.counts['待人工'] ?? 0) > 0
}

/** The badge's next look after `count` active tasks. */
export function badgeInterval(count: number): number {
  return count > 0 ? 15_000 : 60_000
}

/** The store part of a name "<platform>·<store>". */
export function storeShortName(name: string): string {
  const i = name.indexOf('·')
  return i >= 0 ? name.slice(i + 1) : name
}
