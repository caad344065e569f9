import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createIntakeScheduler, intakeNotice, readIntakeAnswer, type IntakeAnswer } from './intake'

const empty: IntakeAnswer = { active: null, history: [] }

describe('the intake check scheduler', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  function make() {
    const asked: string[] = []
    const pending = new Map<string, { ok: (a: IntakeAnswer) => void; fail: (e: Error) => void }>()
    const shown: (IntakeAnswer | null)[] = []
    const s = createIntakeScheduler(
      (g, l) =>
        new Promise<IntakeAnswer>((ok, fail) => {
          asked.push(`${g}/${l}`)
          pending.set(`${g}/${l}`, { ok, fail })
        }),
      (a) => shown.push(a),
    )
    return { s, asked, pending, shown }
  }

  it('asks 400 ms after the last change, with the trimmed login, only when game and login are set', async () => {
    const { s, asked } = make()
    s.update('g1', '')
    s.update('__none', 'abc')
    vi.advanceTimersByTime(1000)
    expect(asked).toEqual([])
    s.update('g1', 'a')
    vi.advanceTimersByTime(300)
    s.update('g1', ' ab ')
    vi.advanceTimersByTime(399)
    expect(asked).toEqual([])
    vi.advanceTimersByTime(1)
    expect(asked).toEqual(['g1/ab'])
    // Whitespace only is no change.
    s.update('g1', 'ab')
    vi.advanceTimersByTime(1000)
    expect(asked).toEqual(['g1/ab'])
    s.update('g2', 'ab')
    vi.advanceTimersByTime(400)
    expect(asked).toEqual(['g1/ab', 'g2/ab'])
  })

  it('shows only the latest answer, and nothing for a failed check', async () => {
    const { s, pending, shown } = make()
    const answer = (n: string): IntakeAnswer => ({ active: { id: n, number: n, status: '待上架' }, history: [] })
    s.update('g1', 'old')
    vi.advanceTimersByTime(400)
    s.update('g1', 'new')
    vi.advanceTimersByTime(400)
    pending.get('g1/new')!.ok(answer('N'))
    pending.get('g1/old')!.ok(answer('O'))
    await vi.runAllTimersAsync()
    expect(shown.filter(Boolean)).toEqual([answer('N')])
    s.update('g1', 'third')
    vi.advanceTimersByTime(400)
    pending.get('g1/third')!.fail(new Error('boom'))
    await vi.runAllTimersAsync()
    expect(shown[shown.length - 1]).toBeNull()
  })
})

describe('the intake notice', () => {
  it.each([
    [{ active: { id: '1', number: 'A0012', status: '已上架' }, history: [{ id: '2', number: 'A0001', status: '已售出' }] },
      { kind: 'active', text: '该游戏账号已在库，编码 A0012（已上架），不能重复录入' }],
    [{ active: null, history: [{ id: '2', number: 'A0001', status: '已售出', accountStatus: '正常' }, { id: '3', number: 'A0002', status: '待上架', accountStatus: '作废号' }] },
      { kind: 'history', items: ['A0001（已售出）', 'A0002（作废号）'] }],
    [empty, null],
    [null, null],
  ])('%j', (answer, notice) => {
    expect(intakeNotice(answer as IntakeAnswer | null)).toEqual(notice)
  })

  it('reads a malformed answer as nothing found', () => {
    expect(readIntakeAnswer({ active: { number: 5 }, history: 'x' })).toEqual(empty)
    expect(readIntakeAnswer(null)).toEqual(empty)
  })
})
