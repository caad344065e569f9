import type { NavigationGuardReturn, RouteLocationNormalized, RouteLocationRaw, Router } from 'vue-router'
import { isApiError } from '../api/errors'
import type { Initializer } from '../identity/initializer'
import { can, workspaceKind } from '../identity/permissions'
import type { Identity, WorkspaceItem } from '../identity/types'
import type { RouteRule } from '../manifest'
import type { Menu } from './menu'
import { allowedPath, canonicalPath, homePage, isVisibleItemPath, routePermission } from './paths'
import './meta'

export interface GuardDeps {
  router: Router
  initializer: Initializer
  menu: Menu
  resetIdentity(): void
  /** GET /auth/workspaces without notice or expiry event. */
  listWorkspaces(): Promise<WorkspaceItem[]>
  showError(error: unknown): void
  /** the subsystems' own address rules, applied once access is settled */
  routeRules?: readonly RouteRule[]
}

export const CHANGE_CREDENTIALS = '/change-initial-credentials'
export const SELECT_WORKSPACE = '/select-workspace'
export const NO_ACCESS = '/no-access'

/** A step's answer: undefined goes on to the next step. */
type Outcome = NavigationGuardReturn | undefined
const PROCEED = true
const STOP = false

interface Nav {
  to: RouteLocationNormalized
  from: RouteLocationNormalized
  identity: Identity
  /** a newer navigation has started since this one */
  stale(): boolean
}

const keepQuery = (to: RouteLocationNormalized, path: string): RouteLocationRaw => ({
  path,
  query: to.query,
  hash: to.hash,
  replace: true,
})

const hasPlatformWorkspace = (items: WorkspaceItem[]) => items.some((i) => i?.workspace === 'platform')

/** The guard that runs before every navigation; each rule is one small step, read top to bottom. */
export function createGuard(deps: GuardDeps) {
  const { router, initializer, menu } = deps
  let navigations = 0
  const menuView = () => menu.state

  const publicRoute = ({ to }: Nav): Outcome => (to.meta.public ? PROCEED : undefined)

  const signIn = ({ to }: Nav): Outcome => {
    if (to.name !== 'login') return undefined
    initializer.reset()
    return PROCEED
  }

  const workspaceChoice = async ({ to, stale }: Nav): Promise<Outcome> => {
    if (to.path !== SELECT_WORKSPACE) return undefined
    try {
      const identity = await initializer.initialize({ loadMenus: false })
      if (stale()) return STOP
      if (identity.mustChangeCredentials === true) return { path: CHANGE_CREDENTIALS }
    } catch {
      if (stale()) return STOP
    }
    try {
      await deps.listWorkspaces()
      return stale() ? STOP : PROCEED
    } catch {
      return stale() ? STOP : { path: '/login', query: { expired: '1' } }
    }
  }

  const credentialChange = async (nav: Nav): Promise<Outcome> => {
    const { to } = nav
    const mustChange = nav.identity.mustChangeCredentials === true
    if (mustChange && to.path !== CHANGE_CREDENTIALS) {
      return { path: CHANGE_CREDENTIALS, query: { redirect: to.fullPath }, replace: true }
    }
    if (!mustChange && to.path === CHANGE_CREDENTIALS) {
      const identity = await initializer.initialize()
      if (nav.stale()) return STOP
      return { path: homePage(identity, menuView()), replace: true }
    }
    return to.path === CHANGE_CREDENTIALS ? PROCEED : undefined
  }

  const landedFromRoot = ({ to, identity }: Nav): Outcome => {
    const home = homePage(identity, menuView())
    if (to.redirectedFrom?.path === '/' && to.path !== home) return keepQuery(to, home)
    return undefined
  }

  const freshlyRegistered = ({ to }: Nav): Outcome => {
    const now = router.resolve(to.fullPath)
    const before = to.matched[to.matched.length - 1]
    const after = now.matched[now.matched.length - 1]
    return before !== after ? keepQuery(to, to.path) : undefined
  }

  const legacyAndCase = ({ to, identity }: Nav): Outcome => {
    const canonical = canonicalPath(to.path)
    if (canonical === to.path) return undefined
    if (isVisibleItemPath(menuView(), canonical) || allowedPath(identity, menuView(), canonical)) {
      return keepQuery(to, canonical)
    }
    return undefined
  }

  const noAccessPage = ({ to }: Nav): Outcome => (to.path === NO_ACCESS ? PROCEED : undefined)

  const allowed = ({ to, identity }: Nav): Outcome => {
    const kind = workspaceKind(identity)
    const workspaces = to.meta.workspaces
    if (!allowedPath(identity, menuView(), to.path) || (workspaces && !workspaces.includes(kind))) {
      return { path: homePage(identity, menuView()) }
    }
    return undefined
  }

  const superOnly = ({ to, identity }: Nav): Outcome => {
    if (!to.meta.superOnly) return undefined
    return identity.isSuperAdmin === true && workspaceKind(identity) === 'platform' ? undefined : { path: NO_ACCESS }
  }

  const permission = ({ to, identity }: Nav): Outcome => {
    const key = routePermission(to.meta as Record<string, unknown>, workspaceKind(identity))
    return key && !can(identity, key) ? { path: NO_ACCESS } : undefined
  }

  const subsystemRules = ({ to }: Nav): Outcome => {
    for (const rule of deps.routeRules ?? []) {
      const out = rule(to)
      if (out !== undefined) return out
    }
    return undefined
  }

  async function onFailure(error: unknown, to: RouteLocationNormalized, stale: () => boolean): Promise<Outcome> {
    const denied = isApiError(error) && (error.status === 401 || error.status === 403)
    if (!denied && initializer.state.phase === 'error') return PROCEED
    if (denied) {
      try {
        const items = await deps.listWorkspaces()
        if (stale()) return STOP
        if (hasPlatformWorkspace(items)) return { path: SELECT_WORKSPACE, query: { redirect: to.fullPath }, replace: true }
      } catch {
        if (stale()) return STOP
      }
    }
    deps.resetIdentity()
    initializer.reset()
    const expired = isApiError(error) && error.status === 401
    if (!expired) deps.showError(error)
    return { path: '/login', query: { redirect: to.fullPath, ...(expired ? {} : { unavailable: '1' }) } }
  }

  return async function guard(to: RouteLocationNormalized, from: RouteLocationNormalized): Promise<NavigationGuardReturn> {
    const mine = ++navigations
    const stale = () => mine !== navigations
    const base = { to, from, stale, identity: undefined as unknown as Identity }
    try {
      for (const step of [publicRoute, signIn]) {
        const out = step(base)
        if (out !== undefined) return out
      }
      const choice = await workspaceChoice(base)
      if (choice !== undefined) return choice

      const identity = await initializer.initialize({ loadMenus: false })
      if (stale()) return STOP
      // An answer naming nobody: sign in first, and come back here afterwards.
      if (identity.username === '') return { path: '/login', query: { redirect: to.fullPath } }
      const nav: Nav = { ...base, identity }
      const credentials = await credentialChange(nav)
      if (credentials !== undefined) return credentials

      nav.identity = await initializer.initialize()
      if (stale()) return STOP
      for (const step of [landedFromRoot, freshlyRegistered, legacyAndCase, noAccessPage, allowed, superOnly, permission, subsystemRules]) {
        const out = step(nav)
        if (out !== undefined) return out
      }
      return PROCEED
    } catch (error) {
      if (stale()) return STOP
      return onFailure(error, to, stale)
    }
  }
}
