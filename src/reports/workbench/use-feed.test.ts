import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import { useActivityFeed, type FeedLoader } from './use-feed'
import type { Activity } from '../types'

vi.mock('@/core/api', () => ({ showApiError: vi.fn() }))

const a = (id: string, at: string): Activity => ({ id, at, kind: 'stock', actorId: 'u', accountId: id, accountNumber: id })

function host(load: FeedLoader) {
  const active = ref(true)
  let feed!: ReturnType<typeof useActivityFeed>
  const w = mount(defineComponent({ setup: () => ((feed = useActivityFeed(load, active)), () => h('div')) }))
  return { active, feed: () => feed, w }
}

describe('the activity feed state', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('keeps the cursor when "加载更多" fails, so it can be retried', async () => {
    const load = vi.fn<FeedLoader>()
      .mockResolvedValueOnce({ items: [a('2', '2026-01-02T00:00:00Z')], nextCursor: 'c1', actors: { u: { name: '甲' } } })
      .mockRejectedValueOnce(new Error('x'))
      .mockResolvedValueOnce({ items: [a('1', '2026-01-01T00:00:00Z')] })
    const { feed } = host(load)
    await feed().first()
    await feed().more()
    expect(feed().cursor.value).toBe('c1')
    await feed().more()
    expect(load).toHaveBeenLastCalledWith('c1')
    expect(feed().items.value.map((x) => x.id)).toEqual(['2', '1'])
    expect(feed().cursor.value).toBeUndefined()
    expect(feed().actors.value).toEqual({ u: { name: '甲' } })
  })

  it('polls every 30 s while shown, skips while hidden and polls once on showing again', async () => {
    const load = vi.fn<FeedLoader>().mockResolvedValue({ items: [a('1', '2026-01-01T00:00:00Z')] })
    const { active, feed, w } = host(load)
    await feed().first()
    expect(load).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(30_000)
    expect(load).toHaveBeenCalledTimes(2)
    active.value = false
    await vi.advanceTimersByTimeAsync(90_000)
    expect(load).toHaveBeenCalledTimes(2)
    active.value = true
    await nextTick()
    expect(load).toHaveBeenCalledTimes(3)
    w.unmount()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(load).toHaveBeenCalledTimes(3)
  })

  it('keeps the listed items when a poll fails, without a notice', async () => {
    const { showApiError } = await import('@/core/api')
    vi.mocked(showApiError).mockClear()
    const load = vi.fn<FeedLoader>().mockResolvedValueOnce({ items: [a('1', '2026-01-01T00:00:00Z')] }).mockRejectedValue(new Error('down'))
    const { feed } = host(load)
    await feed().first()
    await feed().poll()
    expect(feed().items.value).toHaveLength(1)
    expect(showApiError).not.toHaveBeenCalled()
  })
})
