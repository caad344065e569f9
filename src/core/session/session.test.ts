import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { api } from '../api/client'
import { forgetRecentNotices, setNoticeSink, type Notice } from '../api/notice'
import { useIdentityStore } from '../identity/store'
import { fixedRoutes } from '../router/routes'
import { fixtureScreens } from '../router/screens.fixture'
import { createSession, type Session } from './index'

const screen = { render: () => null }
const screens = fixtureScreens(screen)
const registry = { accounts: { title: '账号管理', component: screen }, workbench: { title: '工作台', component: screen } }
const merchant = { username: 'merchant', isAdmin: true, roles: [], workspace: 'tenant', tenantId: 't1', actorId: 'a1', permissions: ['account.view', 'dashboard.view'] }

type Handler = (method: string, path: string) => { status: number; body?: unknown }
let handler: Handler
let calls: string[]
let notices: Notice[]
let session: Session

beforeEach(() => {
  setActivePinia(createPinia())
  calls = []
  notices = []
  setNoticeSink((n) => notices.push(n))
  forgetRecentNotices()
  vi.stubGlobal('fetch', vi.fn(async (url: string, init: RequestInit) => {
    const path = url.replace('/api/v1', '')
    calls.push(`${init.method} ${path}`)
    const { status, body } = handler(init.method ?? 'GET', path)
    return new Response(status === 204 ? null : JSON.stringify(body ?? {}), { status })
  }))
})
afterEach(() => {
  session?.dispose()
  vi.unstubAllGlobals()
})

async function start() {
  const router = createRouter({ history: createMemoryHistory(), routes: fixedRoutes(screens, () => screen) })
  session = createSession({ router, registry })
  await router.push('/accounts?page=3')
  return router
}

const unauthorized = { status: 401, body: { code: 'UNAUTHORIZED', message: '登录已失效，请重新登录' } }

describe('session wiring', () => {
  it('two requests answered 401 at once give one trip to sign-in', async () => {
    let expired = false
    handler = (m, p) => {
      if (p === '/auth/me') return expired ? unauthorized : { status: 200, body: merchant }
      if (p === '/auth/workspaces') return unauthorized
      return expired ? unauthorized : { status: 200, body: { items: [], total: 0 } }
    }
    const router = await start()
    expect(router.currentRoute.value.fullPath).toBe('/accounts?page=3')
    expired = true
    calls = []
    await Promise.allSettled([api.get('/accounts'), api.get('/accounts/summary')])
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/login'))
    expect(router.currentRoute.value.query).toEqual({ redirect: '/accounts?page=3', expired: '1' })
    expect(calls.filter((c) => c === 'GET /auth/workspaces')).toHaveLength(1)
    expect(useIdentityStore().identity.username).toBe('')
    expect(session.menu.state.ready).toBe(false)
  })

  it('a new user or workspace drops the menu of the previous one at once', async () => {
    handler = (_m, p) => (p === '/auth/me' ? { status: 200, body: merchant } : { status: 200, body: {} })
    await start()
    expect(session.menu.state.ready).toBe(true)
    const store = useIdentityStore()
    store.set({ ...store.identity, displayName: '改名' })
    expect(session.menu.state.ready).toBe(true)
    store.set({ ...store.identity, tenantId: 't2' })
    expect(session.menu.state.ready).toBe(false)
    expect(session.router.hasRoute('menu:tenant.accounts')).toBe(false)
  })

  it('sign-out stays put when the logout call fails, and returns to sign-in when it succeeds', async () => {
    let logoutFails = true
    handler = (_m, p) => {
      if (p === '/auth/me') return { status: 200, body: merchant }
      if (p === '/auth/logout') return logoutFails ? { status: 500, body: { message: '服务繁忙' } } : { status: 204 }
      return { status: 200, body: {} }
    }
    const router = await start()
    expect(await session.signOut()).toBe(false)
    expect(router.currentRoute.value.path).toBe('/accounts')
    expect(notices.map((n) => n.message)).toEqual(['服务繁忙'])
    logoutFails = false
    expect(await session.signOut()).toBe(true)
    expect(router.currentRoute.value.path).toBe('/login')
    expect(useIdentityStore().identity.username).toBe('')
    expect(session.initializer.state.phase).toBe('idle')
  })

  it('loadIdentity reports a bad answer without throwing and drops an answer that arrives after a reset', async () => {
    handler = (_m, p) => (p === '/auth/me' ? { status: 200, body: { ...merchant, roles: 'admin' } } : { status: 200, body: {} })
    const store = useIdentityStore()
    await expect(store.loadIdentity()).resolves.toBeUndefined()
    expect(notices.map((n) => n.message)).toEqual(['无法读取当前登录身份'])
    handler = (_m, p) => (p === '/auth/me' ? { status: 200, body: merchant } : { status: 200, body: {} })
    const pending = store.loadIdentity()
    store.reset()
    await pending
    expect(store.identity.username).toBe('')
    await store.loadIdentity()
    expect(store.identity.username).toBe('merchant')
  })
})
