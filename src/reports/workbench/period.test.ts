import { describe, expect, it } from 'vitest'
import { chooseRange, overviewQuery, searched } from './period'

const now = new Date(2026, 2, 3, 10, 0) // 3 March, local

describe('the overview period', () => {
  it('drops the dates for a fixed tab and fills the last seven days for custom', () => {
    const s = { range: 'custom' as const, gameId: '7', from: '2026-01-01', to: '2026-01-09' }
    expect(chooseRange(s, 'last7', now)).toEqual({ range: 'last7', gameId: '7' })
    expect(chooseRange({ range: 'today' }, 'custom', now)).toEqual({ range: 'custom', gameId: undefined, from: '2026-02-25', to: '2026-03-03' })
    expect(chooseRange(s, 'custom', now)).toMatchObject({ from: '2026-01-01', to: '2026-01-09' })
  })

  it.each([
    ['both dates make it custom', 'month', { from: '2026-01-01', to: '2026-01-31' }, 'custom'],
    ['a cleared date leaves custom for today', 'custom', { from: '2026-01-01' }, 'today'],
    ['a game alone keeps the tab', 'last30', { gameId: 3 }, 'last30'],
  ] as const)('%s', (_, range, values, want) => expect(searched({ range }, values).range).toBe(want))

  it('sends the game as text, the dates only for custom, and nothing while custom lacks a date', () => {
    expect(overviewQuery({ range: 'today', gameId: 5 as unknown as string, from: '2026-01-01' })).toEqual({ range: 'today', gameId: '5' })
    expect(overviewQuery({ range: 'custom', from: '2026-01-01', to: '2026-01-02' })).toEqual({ range: 'custom', from: '2026-01-01', to: '2026-01-02' })
    expect(overviewQuery({ range: 'custom', from: '2026-01-01' })).toBeNull()
  })
})
