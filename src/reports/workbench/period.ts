// The period of the overview: its tabs, the custom dates and the query a load sends.
import { lastSevenDays } from '../shared/dates'
import type { OverviewQuery, OverviewRange } from '../types'

export const PERIOD_TABS: { value: OverviewRange; label: string }[] = [
  { value: 'today', label: '今日' },
  { value: 'last7', label: '近7天' },
  { value: 'month', label: '本月' },
  { value: 'last30', label: '近30天' },
  { value: 'custom', label: '自定义' },
]

export interface PeriodState {
  range: OverviewRange
  gameId?: string
  from?: string
  to?: string
}

/** A tab was chosen: other tabs drop the dates, custom fills the missing ones with the last seven days. */
export function chooseRange(state: PeriodState, range: OverviewRange, now: Date): PeriodState {
  if (range !== 'custom') return { range, gameId: state.gameId }
  const week = lastSevenDays(now)
  return { range, gameId: state.gameId, from: state.from || week.from, to: state.to || week.to }
}

/** The filter bar searched: both dates make the period custom; losing one leaves custom for today. */
export function searched(state: PeriodState, values: { gameId?: unknown; from?: unknown; to?: unknown }): PeriodState {
  const text = (v: unknown) => (v === null || v === undefined || v === '' ? undefined : String(v))
  const next: PeriodState = { range: state.range, gameId: text(values.gameId), from: text(values.from), to: text(values.to) }
  if (next.from && next.to) next.range = 'custom'
  else if (state.range === 'custom') next.range = 'today'
  return next
}

/** What a load sends, or null while custom dates are incomplete. */
export function overviewQuery(state: PeriodState): OverviewQuery | null {
  const q: OverviewQuery = { range: state.range }
  if (state.gameId) q.gameId = String(state.gameId)
  if (state.range === 'custom') {
    if (!state.from || !state.to) return null
    q.from = state.from
    q.to = state.to
  }
  return q
}
