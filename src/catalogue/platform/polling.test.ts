import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createReloadTimer } from './polling'

describe('the reload timer', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('keeps one timer: a second schedule replaces the first', () => {
    const run = vi.fn()
    const t = createReloadTimer(() => true)
    t.schedule(run, 3000)
    vi.advanceTimersByTime(2000)
    t.schedule(run, 3000)
    vi.advanceTimersByTime(2000)
    expect(run).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1000)
    expect(run).toHaveBeenCalledTimes(1)
  })

  it('schedules nothing once closed and drops a waiting run on close', () => {
    let open = true
    const run = vi.fn()
    const t = createReloadTimer(() => open)
    t.schedule(run, 3000)
    open = false
    vi.advanceTimersByTime(3000)
    expect(run).not.toHaveBeenCalled()
    t.schedule(run, 3000)
    expect(t.waiting).toBe(false)
  })
})
