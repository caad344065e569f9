import { describe, expect, it, vi } from 'vitest'
import { createRecentNavigation, identityKey, recentLinks } from './recent'
import { readRecent, type RecentNavigation } from './api'

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok
    reject = fail
  })
  return { promise, resolve, reject }
}

function setup() {
  let who: string | null = 'u1'
  const calls: string[] = []
  const pending: ReturnType<typeof deferred<RecentNavigation>>[] = []
  const answer = (what: string) => {
    calls.push(what)
    const d = deferred<RecentNavigation>()
    pending.push(d)
    return d.promise
  }
  const deps = {
    get: vi.fn(() => answer('GET')),
    post: vi.fn((p: string) => answer(`POST ${p}`)),
    identityKey: () => who,
    showError: vi.fn(),
  }
  const model = createRecentNavigation(deps)
  return { model, deps, calls, pending, setWho: (w: string | null) => (who = w) }
}

const flush = () => new Promise((r) => setTimeout(r, 0))

describe('recent navigation', () => {
  it('records visitable pages, reads the list otherwise, and never records a settings-hub page', async () => {
    const { model, calls, pending } = setup()
    void model.visit({ path: '/accounts', hubPage: false, mayVisit: true })
    await flush()
    pending[0]!.resolve({ paths: ['/accounts'], limit: 5 })
    void model.visit({ path: '/no-access', hubPage: false, mayVisit: false })
    void model.visit({ path: '/settings/profile', hubPage: true, mayVisit: true })
    await flush()
    pending[1]!.resolve({ paths: ['/accounts'], limit: 5 })
    await flush()
    expect(calls).toEqual(['POST /accounts', 'GET'])
    expect(model.state).toMatchObject({ paths: ['/accounts'], limit: 5, loaded: true, failed: false, busy: 0 })
  })

  it('sends one call at a time, in order', async () => {
    const { model, calls, pending } = setup()
    void model.visit({ path: '/a', hubPage: false, mayVisit: true })
    void model.visit({ path: '/b', hubPage: false, mayVisit: true })
    void model.refresh()
    await flush()
    expect(calls).toEqual(['POST /a'])
    pending[0]!.resolve({ paths: ['/a'], limit: 8 })
    await flush()
    expect(calls).toEqual(['POST /a', 'POST /b'])
    pending[1]!.resolve({ paths: ['/b', '/a'], limit: 8 })
    await flush()
    pending[2]!.resolve({ paths: ['/b', '/a'], limit: 8 })
    await flush()
    expect(calls).toEqual(['POST /a', 'POST /b', 'GET'])
    expect(model.state.paths).toEqual(['/b', '/a'])
  })

  it('drops answers of a previous identity and of a shell that went away', async () => {
    const { model, calls, pending, setWho } = setup()
    void model.visit({ path: '/a', hubPage: false, mayVisit: true })
    void model.visit({ path: '/b', hubPage: false, mayVisit: true })
    await flush()
    setWho('u2')
    void model.visit({ path: '/c', hubPage: false, mayVisit: true })
    expect(model.state.paths).toEqual([])
    pending[0]!.resolve({ paths: ['/a'], limit: 8 })
    await flush()
    // the queued call of the old identity is never sent
    expect(calls).toEqual(['POST /a', 'POST /c'])
    expect(model.state.loaded).toBe(false)
    model.stop()
    pending[1]!.resolve({ paths: ['/c'], limit: 8 })
    await flush()
    expect(model.state.paths).toEqual([])
  })

  it('sends nothing without a signed-in user, and shows a failure', async () => {
    const { model, deps, calls, pending, setWho } = setup()
    setWho(null)
    await model.visit({ path: '/a', hubPage: false, mayVisit: true })
    await model.refresh()
    expect(calls).toEqual([])
    setWho('u1')
    void model.refresh()
    await flush()
    pending[0]!.reject(new Error('down'))
    await flush()
    expect(model.state.failed).toBe(true)
    expect(deps.showError).toHaveBeenCalledTimes(1)
  })

  it('keys the list by user, actor, workspace and tenant', () => {
    const base = { username: 'm', isAdmin: false, roles: [], userId: 'u1', actorId: 'a', workspace: 'tenant' as const, tenantId: 't1' }
    expect(identityKey({ ...base, username: '' })).toBeNull()
    const keys = [base, { ...base, tenantId: 't2' }, { ...base, workspace: 'platform' as const }, { ...base, actorId: 'b' }, { ...base, userId: '' }].map(identityKey)
    expect(new Set(keys).size).toBe(5)
  })

  it('offers only menu pages that may be visited, in the answer order', () => {
    const menu = new Set(['/a', '/b', '/c'])
    expect(recentLinks(['/c', '/x', '/b', '/a'], (p) => menu.has(p), (p) => p !== '/b')).toEqual(['/c', '/a'])
  })

  it('reads the answer, with the default limit when none is given', () => {
    expect(readRecent({ paths: ['/a', 3], limit: 'x' })).toEqual({ paths: ['/a'], limit: 8 })
    expect(() => readRecent({ limit: 8 })).toThrow('最近访问数据格式无效')
  })
})
