// The sign-in screen's decorative showcase: sample content only, never service data.

export const COUNT_UP_MS = 1400
export const FEED_INTERVAL_MS = 3200
export const CARDS_INTERVAL_MS = 6000
export const MAX_FEED_ROWS = 24

export function easeOutCubic(t: number): number {
  const c = Math.min(1, Math.max(0, t))
  return 1 - (1 - c) ** 3
}

/** The figure shown `elapsed` ms after the count-up started from 0. */
export function countUpValue(target: number, elapsed: number, duration = COUNT_UP_MS): number {
  if (duration <= 0) return target
  return Math.round(target * easeOutCubic(elapsed / duration))
}

export function relativeTime(ageMs: number): string {
  const minutes = Math.floor(Math.max(0, ageMs) / 60_000)
  if (minutes < 1) return '刚刚'
  if (minutes < 60) return `${minutes} 分钟前`
  return `${Math.floor(minutes / 60)} 小时前`
}

export type FeedKind = '入库' | '上架' | '通过' | '售出' | '下架' | '被拒' | '改价' | '售后'

export interface FeedSample {
  kind: FeedKind
  text: string
  who: string
}

export interface FeedRow extends FeedSample {
  id: number
  at: number
}

export interface FeedState {
  rows: FeedRow[]
  /** Events counted today; rises with every new row. */
  day: number
  /** Next sample to use and next row id. */
  cursor: number
}

export const FEED_SAMPLES: readonly FeedSample[] = [
  { kind: '入库', text: '王者荣耀 · V8 全皮肤号', who: '小林' },
  { kind: '上架', text: '和平精英 · 冰霜套装号 → 盼之', who: '阿杰' },
  { kind: '通过', text: '原神 · 满命雷神号 审核通过', who: '螃蟹' },
  { kind: '售出', text: '英雄联盟 · 全英雄号 ¥1,280', who: '小雨' },
  { kind: '改价', text: '王者荣耀 · 国服韩信号 ¥688 → ¥658', who: '智能改价' },
  { kind: '被拒', text: '和平精英 · 图片不清晰，待补图', who: '盼之' },
  { kind: '下架', text: '崩坏：星穹铁道 · 初始号', who: '阿杰' },
  { kind: '售后', text: '原神 · 找回纠纷已受理', who: '小林' },
]

/** The feed as it opens: a few rows already a little while old. */
export function initialFeed(now: number, samples: readonly FeedSample[] = FEED_SAMPLES, count = 5, day = 128): FeedState {
  const rows: FeedRow[] = []
  for (let i = 0; i < count && samples.length > 0; i++) {
    rows.push({ ...samples[i % samples.length]!, id: i, at: now - (i * 7 + 1) * 60_000 })
  }
  return { rows, day, cursor: rows.length }
}

/** One tick of the feed: a new sample row on top, the oldest beyond the limit dropped. */
export function advanceFeed(state: FeedState, now: number, samples: readonly FeedSample[] = FEED_SAMPLES): FeedState {
  if (samples.length === 0) return state
  const row: FeedRow = { ...samples[state.cursor % samples.length]!, id: state.cursor, at: now }
  return { rows: [row, ...state.rows].slice(0, MAX_FEED_ROWS), day: state.day + 1, cursor: state.cursor + 1 }
}

/** Index of the first account card of the next pair. */
export function nextCardIndex(index: number, total: number): number {
  return total > 0 ? (index + 2) % total : 0
}

/** The pair of cards starting at `index`, wrapping round. */
export function cardPair<T>(cards: readonly T[], index: number): T[] {
  if (cards.length === 0) return []
  if (cards.length === 1) return [cards[0]!]
  return [cards[index % cards.length]!, cards[(index + 1) % cards.length]!]
}

/** An SVG path through the values, scaled to the box (top is the largest value). */
export function sparklinePath(values: readonly number[], width: number, height: number): string {
  if (values.length === 0) return ''
  const min = Math.min(...values)
  const max = Math.max(...values)
  const span = max - min || 1
  const stepX = values.length > 1 ? width / (values.length - 1) : 0
  return values
    .map((v, i) => {
      const x = +(i * stepX).toFixed(1)
      const y = +(height - ((v - min) / span) * height).toFixed(1)
      return `${i === 0 ? 'M' : 'L'}${x},${y}`
    })
    .join(' ')
}

export interface Timers {
  setInterval(fn: () => void, ms: number): unknown
  clearInterval(id: unknown): void
}

/** The showcase's two clocks. `stop` ends both; a stopped clock can be started again. */
export function createShowcaseClock(
  handlers: { onFeed: () => void; onCards: () => void },
  timers: Timers = {
    setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
    clearInterval: (id) => globalThis.clearInterval(id as ReturnType<typeof setInterval>),
  },
) {
  let ids: unknown[] = []
  return {
    start() {
      if (ids.length) return
      ids = [timers.setInterval(handlers.onFeed, FEED_INTERVAL_MS), timers.setInterval(handlers.onCards, CARDS_INTERVAL_MS)]
    },
    stop() {
      for (const id of ids) timers.clearInterval(id)
      ids = []
    },
    get running() {
      return ids.length > 0
    },
  }
}
