import { describe, expect, it, vi } from 'vitest'
import { createInitializer, type InitializerDeps } from './initializer'
import type { Identity } from './types'

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

const alice: Identity = { username: 'alice', isAdmin: false, roles: [] }
const bob: Identity = { username: 'bob', isAdmin: true, roles: [] }

function setup() {
  const answers: ReturnType<typeof deferred<Identity>>[] = []
  let menuReady = false
  const applied: string[] = []
  const deps: InitializerDeps = {
    loadIdentity: vi.fn(() => {
      const d = deferred<Identity>()
      answers.push(d)
      return d.promise
    }),
    setIdentity: vi.fn((i: Identity) => void applied.push(i.username)),
    resetMenu: vi.fn(() => {
      menuReady = false
    }),
    loadMenu: vi.fn(async (_i: Identity, mark: (n: number) => void) => {
      await Promise.resolve()
      menuReady = true
      mark(3)
      mark(4)
    }),
    isMenuReady: () => menuReady,
  }
  return { init: createInitializer(deps), deps, answers, applied }
}

const settle = () => new Promise((r) => setTimeout(r, 0))

describe('initializer', () => {
  it('shares one request between callers and then answers from what it holds', async () => {
    const { init, deps, answers } = setup()
    const a = init.initialize({ loadMenus: false })
    const b = init.initialize({ loadMenus: false })
    expect(init.state.phase).toBe('loading')
    answers[0]!.resolve(alice)
    expect(await a).toBe(alice)
    expect(await b).toBe(alice)
    expect(init.state.phase).toBe('identity-ready')
    expect(init.state.progress).toBe(2)
    expect(await init.initialize({ loadMenus: false })).toBe(alice)
    expect(deps.loadIdentity).toHaveBeenCalledTimes(1)
  })

  it('a caller that needs the menu waits for the identity-only load and loads the menu once', async () => {
    const { init, deps, answers } = setup()
    const plain = init.initialize({ loadMenus: false })
    const withMenu = init.initialize()
    const again = init.initialize()
    answers[0]!.resolve(alice)
    await plain
    expect(await withMenu).toBe(alice)
    expect(await again).toBe(alice)
    expect(deps.loadIdentity).toHaveBeenCalledTimes(1)
    expect(deps.loadMenu).toHaveBeenCalledTimes(1)
    expect(init.state).toMatchObject({ phase: 'ready', progress: 4, menuLoading: false })
  })

  it('a menu load chained onto a failing load fails with it and does not stick', async () => {
    const { init, answers } = setup()
    const plain = init.initialize({ loadMenus: false })
    const withMenu = init.initialize()
    const boom = new Error('down')
    answers[0]!.reject(boom)
    await expect(plain).rejects.toBe(boom)
    await expect(withMenu).rejects.toBe(boom)
    const retry = init.initialize()
    answers[1]!.resolve(alice)
    expect(await retry).toBe(alice)
    expect(init.state.phase).toBe('ready')
  })

  it('reuses the held identity when the menu is needed later', async () => {
    const { init, deps, answers } = setup()
    const first = init.initialize({ loadMenus: false })
    answers[0]!.resolve(alice)
    await first
    await init.initialize()
    expect(deps.loadIdentity).toHaveBeenCalledTimes(1)
    expect(init.state.phase).toBe('ready')
  })

  it('a forced load overtakes a running one, whose identity is never applied', async () => {
    const { init, answers, applied } = setup()
    const old = init.initialize({ loadMenus: false })
    const forced = init.initialize({ force: true, loadMenus: false })
    answers[1]!.resolve(bob)
    expect(await forced).toBe(bob)
    answers[0]!.resolve(alice)
    expect(await old).toBe(bob)
    await settle()
    expect(applied).toEqual(['bob'])
    expect(init.state.identity).toBe(bob)
  })

  it('an overtaken failure is not reported as the state', async () => {
    const { init, answers } = setup()
    const old = init.initialize({ loadMenus: false })
    const forced = init.initialize({ force: true, loadMenus: false })
    answers[0]!.reject(new Error('lost'))
    answers[1]!.resolve(bob)
    expect(await old).toBe(bob)
    await forced
    expect(init.state).toMatchObject({ phase: 'identity-ready', error: null })
  })

  it('a failure puts it in error and the next call loads again', async () => {
    const { init, deps, answers } = setup()
    const p = init.initialize()
    const boom = new Error('down')
    answers[0]!.reject(boom)
    await expect(p).rejects.toBe(boom)
    expect(init.state).toMatchObject({ phase: 'error', error: boom, menuLoading: false })
    const retry = init.initialize()
    answers[1]!.resolve(alice)
    await retry
    expect(deps.loadIdentity).toHaveBeenCalledTimes(2)
    expect(init.state.error).toBeNull()
  })

  it('a reset drops a load in flight', async () => {
    const { init, applied, answers, deps } = setup()
    const p = init.initialize()
    init.reset()
    answers[0]!.resolve(alice)
    await p
    await settle()
    expect(applied).toEqual([])
    expect(init.state).toMatchObject({ phase: 'idle', identity: null, progress: 0 })
    expect(deps.resetMenu).toHaveBeenCalled()
    expect(deps.loadMenu).not.toHaveBeenCalled()
  })

  it('invalidate makes the next call load again', async () => {
    const { init, deps, answers } = setup()
    const p = init.initialize({ loadMenus: false })
    answers[0]!.resolve(alice)
    await p
    init.invalidate()
    expect(init.state.phase).toBe('idle')
    const q = init.initialize({ loadMenus: false })
    answers[1]!.resolve(bob)
    expect(await q).toBe(bob)
    expect(deps.loadIdentity).toHaveBeenCalledTimes(2)
  })

  it('takes a given identity without asking the service, and progress never goes back', async () => {
    const { init, deps } = setup()
    await init.initialize({ identity: alice })
    expect(deps.loadIdentity).not.toHaveBeenCalled()
    init.markProgress(2)
    expect(init.state.progress).toBe(4)
  })
})
