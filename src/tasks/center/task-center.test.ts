// The panel's poll: merged into the shown rows, paused while the page is hidden, dropped when a
// load happened since it was sent.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { useIdentityStore } from '@/core/identity/store'
import type { PlatformTask, TaskChangesAnswer, TaskListAnswer } from '../types'

const active = ref(true)
vi.mock('@/core/components', async (orig) => ({
  ...(await orig<typeof import('@/core/components')>()),
  usePageHooks: () => ({ active: { get value() { return active.value } }, raisePending() {}, lowerPending() {} }),
}))
vi.mock('@/channels/api', () => ({ listPlatformsApi: vi.fn(async () => []) }))
const lists: { params: Record<string, unknown>; done: (a: TaskListAnswer) => void }[] = []
const polls: { params: Record<string, unknown>; done: (a: TaskChangesAnswer) => void }[] = []
vi.mock('../api', () => ({
  listPlatformTasksApi: vi.fn((params: Record<string, unknown>) => new Promise((done) => lists.push({ params, done }))),
  listPlatformTaskChangesApi: vi.fn((params: Record<string, unknown>) => new Promise((done) => polls.push({ params, done }))),
  runPlatformTaskActionApi: vi.fn(),
}))

const { useTaskCenter } = await import('./task-center')
const { POLL_MS } = await import('../rules')

function task(id: string, version = 1): PlatformTask {
  return {
    id, code: id, version, type: '上架', status: '排队', channelName: '', channels: [], counts: {}, accountTotal: 1, items: [],
    pendingAuth: 0, waitingLoginStores: [], scheduledAt: null, nextRunAt: null, error: '', summary: null, createdBy: 'u',
    createdAt: '2026-12-21T08:00:00Z', finishedAt: null, reissuedBy: '', reissuedAt: null,
  }
}
const listAnswer = (items: PlatformTask[]): TaskListAnswer => ({ items, total: items.length, cursor: '5', waitingAgent: false, scheduled: 0 })

async function setup() {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/tasks', component: { render: () => null } }] })
  await router.push('/tasks')
  let c!: ReturnType<typeof useTaskCenter>
  mount(defineComponent({ setup: () => ((c = useTaskCenter()), () => h('div')) }), { global: { plugins: [router] } })
  await flushPromises()
  lists.shift()!.done(listAnswer([task('a'), task('b')]))
  await flushPromises()
  return c
}

describe('the change poll', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    setActivePinia(createPinia())
    useIdentityStore().set({ username: 'merchant', isAdmin: true, roles: [], workspace: 'tenant', tenantId: 't1' })
    lists.length = 0
    polls.length = 0
    active.value = true
  })
  afterEach(() => vi.useRealTimers())

  it('asks with the shown rows and the cursor, and merges what changed', async () => {
    const c = await setup()
    await vi.advanceTimersByTimeAsync(POLL_MS)
    expect(polls).toHaveLength(1)
    expect(polls[0]!.params).toMatchObject({ known: 'a:1,b:1', since: '5', pending: '1', page: 1 })
    polls.shift()!.done({
      items: [
        { key: 'n', type: 'new', data: task('n') },
        { key: 'b', type: 'remove', data: null },
      ],
      total: 2,
      cursor: '7',
      waitingAgent: true,
      scheduled: 0,
    })
    await flushPromises()
    expect(c.rows.value.map((r) => r.id)).toEqual(['n', 'a'])
    expect(c.waitingAgent.value).toBe(true)
    await vi.advanceTimersByTimeAsync(POLL_MS)
    expect(polls[0]!.params).toMatchObject({ known: 'n:1,a:1', since: '7' })
  })

  it('waits while the page is hidden and while a poll is out', async () => {
    await setup()
    active.value = false
    await vi.advanceTimersByTimeAsync(3 * POLL_MS)
    expect(polls).toHaveLength(0)
    active.value = true
    await vi.advanceTimersByTimeAsync(2 * POLL_MS)
    expect(polls).toHaveLength(1)
  })

  it('drops an answer when a load happened since it was sent', async () => {
    const c = await setup()
    await vi.advanceTimersByTimeAsync(POLL_MS)
    void c.load()
    await flushPromises()
    lists.shift()!.done(listAnswer([task('a', 3)]))
    await flushPromises()
    polls.shift()!.done({ items: [{ key: 'a', type: 'update', data: task('a', 2) }], total: 1, cursor: '6', waitingAgent: false, scheduled: 0 })
    await flushPromises()
    expect(c.rows.value.map((r) => `${r.id}:${r.version}`)).toEqual(['a:3'])
  })
})
