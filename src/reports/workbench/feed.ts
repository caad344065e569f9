// The activity feed: merging pages and polls, and the words of each entry.
import type { Activity, Actor } from '../types'

export const KIND_BADGES: Record<string, { label: string; tone: string }> = {
  stock: { label: '入库', tone: 'blue' },
  listing: { label: '上架', tone: 'purple' },
  approved: { label: '审核通过', tone: 'green' },
  rejected: { label: '审核被拒', tone: 'pink' },
  sold: { label: '售出', tone: 'orange' },
  saleDelist: { label: '联动下架', tone: 'grey' },
  afterSale: { label: '售后', tone: 'yellow' },
  afterSaleDone: { label: '售后完成', tone: 'cyan' },
}

export const FEED_POLL_MS = 30_000

/** "加载更多": the items not yet listed go to the end. */
export function appendItems(list: Activity[], more: Activity[]): Activity[] {
  const seen = new Set(list.map((a) => a.id))
  const added: Activity[] = []
  for (const a of more) {
    if (seen.has(a.id)) continue
    seen.add(a.id)
    added.push(a)
  }
  return [...list, ...added]
}

const time = (a: Activity) => Date.parse(a.at)

/** A poll's newest page: new items no older than the first listed go in front, newest first. */
export function prependPolled(list: Activity[], polled: Activity[]): { list: Activity[]; added: string[] } {
  const seen = new Set(list.map((a) => a.id))
  const first = list[0]
  const fresh: Activity[] = []
  for (const a of polled) {
    if (seen.has(a.id)) continue
    if (first && !(time(a) >= time(first))) continue
    seen.add(a.id)
    fresh.push(a)
  }
  fresh.sort((a, b) => time(b) - time(a))
  return { list: [...fresh, ...list], added: fresh.map((a) => a.id) }
}

export function actorName(item: Activity, actors: Record<string, Actor>): string {
  const actor = item.actorId ? actors[item.actorId] : undefined
  if (actor) return actor.name
  if (item.kind === 'approved' || item.kind === 'rejected') return '平台'
  return item.system ? '系统' : ''
}

/** The words before and after the account number. */
export function sentenceParts(item: Activity): { before: string; after: string } {
  const store = item.store || '店铺'
  switch (item.kind) {
    case 'stock':
      return { before: `入库 ${item.game ?? ''} 账号`, after: '' }
    case 'listing':
      return { before: '提交上架', after: `到 ${store}` }
    case 'approved':
      return { before: '', after: `在 ${store} 审核通过` }
    case 'rejected':
      return { before: '', after: `在 ${store} 审核被拒` }
    case 'sold':
      return { before: '确认', after: `在 ${store} 售出` }
    case 'saleDelist':
      return { before: '', after: `转为售中，自动下架其余 ${item.count ?? 1} 个店铺` }
    case 'afterSale':
      return { before: '为', after: '发起售后' }
    case 'afterSaleDone':
      return { before: '处理完', after: '的售后' }
    default:
      return { before: '', after: '' }
  }
}

const monthDay = new Intl.DateTimeFormat('zh-CN', { month: 'numeric', day: 'numeric' })

export function relativeTime(at: string, reference: number): string {
  const t = Date.parse(at)
  if (Number.isNaN(t)) return at
  const m = Math.floor((reference - t) / 60_000)
  if (m < 1) return '刚刚'
  if (m < 60) return `${m} 分钟前`
  if (m < 1440) return `${Math.floor(m / 60)} 小时前`
  if (m < 10080) return `${Math.floor(m / 1440)} 天前`
  return monthDay.format(new Date(t))
}
