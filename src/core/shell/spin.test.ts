import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { useMinimumSpin } from './spin'

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('refresh spinner', () => {
  it('keeps spinning 400 ms after a short load began, and follows a long one', async () => {
    const loading = ref(false)
    const scope = effectScope()
    const spin = scope.run(() => useMinimumSpin(() => loading.value))!
    expect(spin.value).toBe(false)

    loading.value = true
    await nextTick()
    expect(spin.value).toBe(true)
    vi.advanceTimersByTime(100)
    loading.value = false
    await nextTick()
    expect(spin.value).toBe(true)
    vi.advanceTimersByTime(299)
    expect(spin.value).toBe(true)
    vi.advanceTimersByTime(1)
    expect(spin.value).toBe(false)

    loading.value = true
    await nextTick()
    vi.advanceTimersByTime(900)
    loading.value = false
    await nextTick()
    expect(spin.value).toBe(false)
    scope.stop()
  })
})
