import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { followRouteWithWindow, type WindowOps } from './layout'

function fakeWindow(slow: Partial<Record<keyof WindowOps, () => Promise<void>>> = {}) {
  const calls: string[] = []
  const op = (name: keyof WindowOps) =>
    vi.fn(async (arg?: unknown) => {
      calls.push(arg === undefined ? name : `${name} ${JSON.stringify(arg)}`)
      await slow[name]?.()
    })
  const ops = {
    unmaximize: op('unmaximize'), maximize: op('maximize'), center: op('center'), show: op('show'),
    setMinSize: op('setMinSize'), setSize: op('setSize'), setResizable: op('setResizable'), setMaximizable: op('setMaximizable'),
  } as unknown as WindowOps
  return { ops, calls }
}

async function routerAt(path: string) {
  const c = { render: () => null }
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p(.*)*', component: c }] })
  await router.push(path)
  return router
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('window arrangement', () => {
  it('fixes the sign-in window, maximises the workbench, and shows the window once', async () => {
    const router = await routerAt('/login')
    const { ops, calls } = fakeWindow()
    followRouteWithWindow(router, ops, true)
    await vi.runAllTimersAsync()
    expect(calls).toEqual([
      'unmaximize', 'setMinSize {"width":800,"height":600}', 'setSize {"width":800,"height":600}',
      'setResizable false', 'setMaximizable false', 'center', 'show',
    ])
    calls.length = 0
    await router.push('/register')
    await nextTick()
    await vi.runAllTimersAsync()
    expect(calls).toEqual([])
    await router.push('/accounts')
    await nextTick()
    await vi.runAllTimersAsync()
    expect(calls).toEqual(['setResizable true', 'setMaximizable true', 'setMinSize {"width":1152,"height":720}', 'maximize'])
  })

  it('runs arrangements strictly one after another', async () => {
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    const router = await routerAt('/accounts')
    const { ops, calls } = fakeWindow({ maximize: () => gate })
    followRouteWithWindow(router, ops, true)
    await router.push('/login')
    await nextTick()
    await vi.advanceTimersByTimeAsync(10)
    expect(calls).not.toContain('unmaximize')
    release()
    await vi.runAllTimersAsync()
    expect(calls.slice(calls.indexOf('maximize') + 1)).toEqual([
      'show', 'unmaximize', 'setMinSize {"width":800,"height":600}', 'setSize {"width":800,"height":600}',
      'setResizable false', 'setMaximizable false', 'center',
    ])
  })

  it('skips the rest of a failed arrangement and still shows the window', async () => {
    const router = await routerAt('/login')
    const { ops, calls } = fakeWindow({ setSize: async () => { throw new Error('refused') } })
    followRouteWithWindow(router, ops, true)
    await vi.runAllTimersAsync()
    expect(calls).toEqual(['unmaximize', 'setMinSize {"width":800,"height":600}', 'setSize {"width":800,"height":600}', 'show'])
  })

  it('shows the window after 3000 ms when the first arrangement hangs', async () => {
    const router = await routerAt('/accounts')
    const { ops, calls } = fakeWindow({ setResizable: () => new Promise(() => {}) })
    followRouteWithWindow(router, ops, true)
    await vi.advanceTimersByTimeAsync(2999)
    expect(calls).not.toContain('show')
    await vi.advanceTimersByTimeAsync(1)
    expect(calls.filter((c) => c === 'show')).toHaveLength(1)
  })

  it('does nothing in a browser', async () => {
    const router = await routerAt('/login')
    const { ops, calls } = fakeWindow()
    followRouteWithWindow(router, ops, false)
    await vi.runAllTimersAsync()
    expect(calls).toEqual([])
  })
})

describe('document title', async () => {
  const { followTitle } = await import('./title')
  const { ref } = await import('vue')
  it('follows the profile name except on phone pages', async () => {
    const router = await routerAt('/login')
    const name = ref('晴川号商工作台')
    followTitle(router, () => name.value)
    expect(document.title).toBe('晴川号商工作台')
    name.value = '青云号商'
    await nextTick()
    expect(document.title).toBe('青云号商')
    await router.push('/m/upload/tok')
    document.title = '上传截图'
    name.value = '别的名字'
    await nextTick()
    expect(document.title).toBe('上传截图')
  })
})
