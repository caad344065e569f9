import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { computed, effectScope, nextTick, ref } from 'vue'
import type { InitPhase } from '../identity/initializer'
import { useStartupLoader, useUnreachableRetry } from './loader'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

function setup(bare = false) {
  const phase = ref<InitPhase>('idle')
  const progress = ref(0)
  const menuLoading = ref(false)
  const isBare = ref(bare)
  const scope = effectScope()
  const loader = scope.run(() =>
    useStartupLoader({ phase: () => phase.value, progress: () => progress.value, menuLoading: () => menuLoading.value, bare: () => isBare.value }),
  )!
  return { phase, progress, menuLoading, isBare, loader, scope }
}

describe('start-up loader', () => {
  it('ticks off its four steps no faster than one per 200 ms, then closes', async () => {
    const s = setup()
    expect(s.loader.open.value).toBe(true)
    s.phase.value = 'loading'
    s.menuLoading.value = true
    s.progress.value = 4
    await nextTick()
    s.phase.value = 'ready'
    s.menuLoading.value = false
    await nextTick()
    const seen: number[] = []
    for (let i = 0; i < 4; i++) {
      await vi.advanceTimersByTimeAsync(199)
      seen.push(s.loader.done.value)
      await vi.advanceTimersByTimeAsync(1)
    }
    expect(seen).toEqual([0, 1, 2, 3])
    expect(s.loader.done.value).toBe(4)
    expect(s.loader.open.value).toBe(false)
  })

  it('stays open until the phase is ready, even with every step done', async () => {
    const s = setup()
    s.phase.value = 'loading'
    s.progress.value = 4
    await nextTick()
    await vi.advanceTimersByTimeAsync(2000)
    expect(s.loader.open.value).toBe(true)
    s.phase.value = 'ready'
    await nextTick()
    await vi.advanceTimersByTimeAsync(200)
    expect(s.loader.open.value).toBe(false)
  })

  it('closes at once on error', async () => {
    const s = setup()
    s.phase.value = 'error'
    await nextTick()
    expect(s.loader.open.value).toBe(false)
    expect(s.loader.hidden.value).toBe(true)
  })

  it('on a bare page opens only while a menu load runs', async () => {
    const s = setup(true)
    expect(s.loader.open.value).toBe(false)
    s.menuLoading.value = true
    s.phase.value = 'loading'
    await nextTick()
    expect(s.loader.open.value).toBe(true)
    s.menuLoading.value = false
    await nextTick()
    expect(s.loader.open.value).toBe(false)
  })
})

describe('unreachable retry', () => {
  it('retries 3 s after the state begins, and not after it ends', async () => {
    const active = ref(false)
    const retry = vi.fn()
    effectScope().run(() => useUnreachableRetry(computed(() => active.value), retry))
    active.value = true
    await nextTick()
    await vi.advanceTimersByTimeAsync(2999)
    expect(retry).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(retry).toHaveBeenCalledTimes(1)
    active.value = false
    await nextTick()
    active.value = true
    await nextTick()
    active.value = false
    await nextTick()
    await vi.advanceTimersByTimeAsync(5000)
    expect(retry).toHaveBeenCalledTimes(1)
  })
})
