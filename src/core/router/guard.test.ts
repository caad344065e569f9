import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { ApiError } from '../api/errors'
import { createInitializer } from '../identity/initializer'
import type { Identity, WorkspaceItem } from '../identity/types'
import { usePageTabsStore } from '../shell/tabs'
import { createExpiryHandler } from './expiry'
import { createGuard } from './guard'
import { createMenu } from './menu'
import { canVisit, homePage, safeRedirect } from './paths'
import { pendingRefusal } from './pending'
import { fixedRoutes } from './routes'
import { MENU_TABLE, VIEW_POLICIES } from './table'
import type { RouteRule } from '../manifest'
import { fixtureScreens } from './screens.fixture'
import type { ViewRegistry } from './views'

const screen = { render: () => null }
const screens = fixtureScreens(screen)
// a subsystem's own address rule: an old query key leads to the page it names
const oldPage: RouteRule = (to) => (to.path === '/workbench' && to.query.old === 'stores' ? { path: '/stores', replace: true } : undefined)
const registry: ViewRegistry = Object.fromEntries(
  [...new Set([...MENU_TABLE.flatMap((e) => (e.view ? [e.view] : [])), ...Object.keys(VIEW_POLICIES)])].map((k) => [
    k,
    { title: k, component: screen },
  ]),
)

const tenantAll = [
  'dashboard.view', 'account.view', 'account.create', 'auto-pricing.view', 'platforms.view', 'selection.view',
  'statistics.view', 'users.manage', 'roles.manage', 'company.view', 'departments.view', 'dictionary-items.view',
]
const merchant: Identity = { username: 'merchant', isAdmin: true, roles: [], workspace: 'tenant', permissions: tenantAll, tenantId: 't1' }
const clerk: Identity = { username: 'clerk', isAdmin: false, roles: [], workspace: 'tenant', permissions: ['account.view'], tenantId: 't1' }
const entryOnly: Identity = { username: 'e', isAdmin: false, roles: [], workspace: 'tenant', permissions: ['account.create'] }
const companyOnly: Identity = { username: 'c', isAdmin: false, roles: [], workspace: 'tenant', permissions: ['company.view'] }
const operator: Identity = { username: 'operator', isAdmin: true, roles: [], workspace: 'platform', isSuperAdmin: true }
const logReader: Identity = { username: 'ops', isAdmin: false, roles: [], workspace: 'platform', permissions: ['platform.operation-logs.view', 'platform.users.view'] }
const newbie: Identity = { ...clerk, username: 'newbie', mustChangeCredentials: true }

type Answer = Identity | Error | Promise<Identity>

function harness(first: Answer, workspaces: WorkspaceItem[] | Error = []) {
  const router = createRouter({ history: createMemoryHistory(), routes: fixedRoutes(screens, () => screen) })
  const menu = createMenu(router, registry, screens.shellPages)
  const answers: Answer[] = [first]
  const loadIdentity = vi.fn(async () => {
    const a = answers.length > 1 ? answers.shift()! : answers[0]!
    if (a instanceof Error) throw a
    return a
  })
  const initializer = createInitializer({
    loadIdentity,
    setIdentity: () => {},
    resetMenu: () => menu.reset(),
    loadMenu: async (identity, mark) => {
      menu.load(identity)
      mark(3)
      mark(4)
    },
    isMenuReady: () => menu.state.ready,
  })
  const listWorkspaces = vi.fn(async () => {
    if (workspaces instanceof Error) throw workspaces
    return workspaces
  })
  const resetIdentity = vi.fn()
  const showError = vi.fn()
  router.beforeEach(createGuard({ router, initializer, menu, resetIdentity, listWorkspaces, showError, routeRules: [oldPage] }))
  const go = async (path: string) => {
    await router.push(path).catch(() => undefined)
    return router.currentRoute.value.fullPath
  }
  return { router, menu, initializer, loadIdentity, listWorkspaces, resetIdentity, showError, answers, go }
}

const platformItem: WorkspaceItem = { workspace: 'platform', tenantId: '', tenantName: '', roleName: '超管', label: '平台', mode: 'normal' }
const tenantItem: WorkspaceItem = { workspace: 'tenant', tenantId: 't1', tenantName: '晴川', roleName: '管理员', label: '', mode: 'normal' }

beforeEach(() => setActivePinia(createPinia()))

describe('landing and paths', () => {
  it.each([
    ['a clerk with only account.view opening "/"', clerk, '/', '/accounts'],
    ['a merchant opening "/"', merchant, '/', '/workbench'],
    ['the operator opening "/"', operator, '/', '/tenants'],
    ['a log reader opening "/"', logReader, '/', '/logs/operations'],
    ['a user who may only enter accounts', entryOnly, '/', '/account-entry'],
    ['a user who may only see the company', companyOnly, '/', '/settings/company'],
    ['capitals and a trailing slash', merchant, '/ACCOUNTS/?page=2#top', '/accounts?page=2#top'],
    ['a first visit to a menu screen from a bookmark', merchant, '/stores?tab=1', '/stores?tab=1'],
    ['a nested menu path', operator, '/Logs/Slow-SQL/', '/logs/slow-sql'],
    ['a legacy platform path', operator, '/platform-users', '/users'],
    ['a legacy path with capitals', operator, '/Settings/Plans/', '/settings/tenant-entitlements'],
    ['settings without a section', merchant, '/settings', '/settings/profile'],
    ['settings with section employees', merchant, '/settings?section=employees', '/organization'],
    ['a subsystem\'s address rule, once access is settled', merchant, '/workbench?old=stores', '/stores'],
    ['a subsystem\'s address rule on a page the user may not open', clerk, '/workbench?old=stores', '/accounts'],
    ['a tenant path in the platform workspace', operator, '/accounts', '/tenants'],
    ['a platform path in a tenant workspace', merchant, '/tenants', '/workbench'],
    ['an unknown address', clerk, '/nowhere/at/all', '/accounts'],
    ['a hub tab without its permission', clerk, '/settings/roles', '/no-access'],
    ['a hub tab of the other workspace kind', merchant, '/settings/api-keys', '/workbench'],
    ['a personal tab that needs no permission', clerk, '/settings/security', '/settings/security'],
    ['account entry without account.create', clerk, '/account-entry', '/accounts'],
    ['the no-access page itself', clerk, '/no-access', '/no-access'],
  ])('%s', async (_name, identity, path, landed) => {
    const h = harness(identity)
    expect(await h.go(path)).toBe(landed)
  })

  it('registers a menu screen under its menu route name', async () => {
    const h = harness(merchant)
    await h.go('/stores')
    expect(h.router.currentRoute.value.name).toBe('menu:tenant.channel-accounts')
    expect(h.router.currentRoute.value.meta).toMatchObject({ workspaces: ['tenant'], tenantPermission: 'platforms.view' })
  })

  it('holds a user who must change credentials, then sends them home after the change', async () => {
    const h = harness(newbie)
    expect(await h.go('/accounts?x=1')).toBe('/change-initial-credentials?redirect=/accounts?x=1')
    expect(await h.go('/settings/profile')).toBe('/change-initial-credentials?redirect=/settings/profile')
    h.answers.splice(0, h.answers.length, clerk)
    h.initializer.invalidate()
    expect(await h.go('/change-initial-credentials')).toBe('/accounts')
  })

  it('proceeds on public pages and sign-in without asking who is signed in', async () => {
    const h = harness(new ApiError(401, 'UNAUTHENTICATED', '未登录'))
    expect(await h.go('/register')).toBe('/register')
    expect(await h.go('/m/upload/abc')).toBe('/m/upload/abc')
    expect(await h.go('/login')).toBe('/login')
    expect(h.loadIdentity).not.toHaveBeenCalled()
  })
})

describe('failures while navigating', () => {
  it('sends a signed-out visitor to sign-in keeping the address, without a notice', async () => {
    const h = harness(new ApiError(401, 'UNAUTHENTICATED', '未登录'), new ApiError(401, 'UNAUTHENTICATED', '未登录'))
    expect(await h.go('/stores?a=1')).toMatch(/^\/login\?redirect=/)
    expect(h.router.currentRoute.value.query.redirect).toBe('/stores?a=1')
    expect(h.showError).not.toHaveBeenCalled()
    expect(h.resetIdentity).toHaveBeenCalled()
  })

  it('sends an operator whose tenant context ended to the workspace choice', async () => {
    const h = harness(new ApiError(403, 'FORBIDDEN', '无权访问'), [tenantItem, platformItem])
    expect(await h.go('/accounts')).toBe('/select-workspace?redirect=/accounts')
  })

  it('marks a 403 without a platform workspace as unavailable and shows it', async () => {
    const error = new ApiError(403, 'TENANT_DISABLED', '租户已停用')
    const h = harness(error, [tenantItem])
    expect(await h.go('/accounts')).toBe('/login?redirect=/accounts&unavailable=1')
    expect(h.showError).toHaveBeenCalledWith(error)
  })

  it('proceeds into the unreachable state when the service is lost', async () => {
    const h = harness(new ApiError(0, 'CONNECTION_ERROR', '无法确认服务响应，请检查 API 服务与网络后重试'))
    expect(await h.go('/accounts')).toBe('/accounts')
    expect(h.initializer.state.phase).toBe('error')
    expect(h.resetIdentity).not.toHaveBeenCalled()
  })

  it('a rejected identity answer counts as the service being unavailable', async () => {
    const h = harness(new ApiError(0, 'INVALID_RESPONSE', '无法读取当前登录身份'))
    expect(await h.go('/accounts')).toBe('/accounts')
    expect(h.initializer.state.phase).toBe('error')
  })

  it('lets only the newest of two overlapping navigations decide', async () => {
    let release!: (i: Identity) => void
    const h = harness(new Promise<Identity>((r) => (release = r)))
    const first = h.router.push('/stores')
    const second = h.router.push('/accounts')
    release(merchant)
    await Promise.allSettled([first, second])
    expect(h.router.currentRoute.value.fullPath).toBe('/accounts')
    expect(h.loadIdentity).toHaveBeenCalledTimes(1)
  })

  it('workspace choice: an expired session on the way goes to sign-in marked expired', async () => {
    const h = harness(operator, new ApiError(401, 'UNAUTHENTICATED', '未登录'))
    expect(await h.go('/select-workspace')).toBe('/login?expired=1')
  })

  it('workspace choice: a user who must change credentials goes there first', async () => {
    const h = harness(newbie, [tenantItem])
    expect(await h.go('/select-workspace')).toBe('/change-initial-credentials')
  })
})

describe('redirect after sign-in', () => {
  it.each([
    ['/stores?tab=2#a', '/stores?tab=2#a'],
    ['/settings/profile', '/settings/profile'],
    ['//evil.example/accounts', '/workbench'],
    ['/accounts\\..\\x', '/workbench'],
    ['https://evil.example/', '/workbench'],
    ['/tenants', '/workbench'],
    ['/nowhere', '/workbench'],
    [undefined, '/workbench'],
    [['/accounts'], '/workbench'],
  ])('redirect %o leads to %s', async (redirect, landed) => {
    const h = harness(merchant)
    await h.initializer.initialize()
    expect(safeRedirect(merchant, h.menu.state, redirect)).toBe(landed)
  })

  it('knows nothing before the menu is loaded', () => {
    const h = harness(merchant)
    expect(homePage(merchant, h.menu.state)).toBe('/no-access')
  })

  it('canVisit follows the workspace, the route and the permission', async () => {
    const h = harness(clerk)
    await h.initializer.initialize()
    const visit = (t: string) => canVisit(h.router, clerk, h.menu.state, t)
    expect([visit('/accounts?x=1'), visit('/tasks'), visit('/workbench'), visit('/settings/roles'), visit('/settings/profile'), visit('/tenants')])
      .toEqual([true, true, false, false, true, false])
  })
})

describe('session expiry', () => {
  async function signedIn(workspaces: WorkspaceItem[] | Error) {
    const h = harness(merchant, workspaces)
    await h.go('/stores?x=1')
    const expiry = createExpiryHandler({
      router: h.router, initializer: h.initializer, menu: h.menu, resetIdentity: h.resetIdentity,
      listWorkspaces: h.listWorkspaces,
    })
    h.listWorkspaces.mockClear()
    return { ...h, expiry }
  }

  it('two expired requests at once make one trip to sign-in', async () => {
    const h = await signedIn(new ApiError(401, 'UNAUTHENTICATED', '未登录'))
    await Promise.all([h.expiry(), h.expiry()])
    expect(h.listWorkspaces).toHaveBeenCalledTimes(1)
    expect(h.router.currentRoute.value.path).toBe('/login')
    expect(h.router.currentRoute.value.query).toEqual({ redirect: '/stores?x=1', expired: '1' })
    expect(h.menu.state.ready).toBe(false)
    await h.expiry()
    expect(h.listWorkspaces).toHaveBeenCalledTimes(1)
  })

  it('an expiry during the first navigation keeps the address being opened', async () => {
    let release!: (i: Identity) => void
    const h = harness(new Promise<Identity>((r) => (release = r)), new ApiError(401, 'UNAUTHENTICATED', '未登录'))
    const first = h.router.push('/accounts?q=1')
    const expiry = createExpiryHandler({
      router: h.router, initializer: h.initializer, menu: h.menu, resetIdentity: h.resetIdentity,
      listWorkspaces: h.listWorkspaces,
    })
    const trip = expiry()
    release(merchant)
    await first
    await trip
    expect(h.router.currentRoute.value.path).toBe('/login')
    expect(h.router.currentRoute.value.query).toEqual({ redirect: '/accounts?q=1', expired: '1' })
  })

  it('an operator goes to the workspace choice instead', async () => {
    const h = await signedIn([platformItem, tenantItem])
    await h.expiry()
    expect([h.router.currentRoute.value.path, h.router.currentRoute.value.query]).toEqual(['/select-workspace', { redirect: '/stores?x=1' }])
  })

  it('gets through while a dialog is still saving, which refuses ordinary navigation', async () => {
    const h = await signedIn([platformItem])
    h.router.beforeEach(pendingRefusal(() => usePageTabsStore()))
    usePageTabsStore().raisePending()
    expect(await h.go('/accounts')).toBe('/stores?x=1')
    await h.expiry()
    expect(h.router.currentRoute.value.path).toBe('/select-workspace')
  })

  it('while saving, an expired session without operator rights still reaches sign-in', async () => {
    const h = await signedIn([])
    h.router.beforeEach(pendingRefusal(() => usePageTabsStore()))
    usePageTabsStore().raisePending()
    await h.expiry()
    expect(h.router.currentRoute.value.path).toBe('/login')
  })
})
