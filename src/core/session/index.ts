// The wired-up session: one initializer, one menu and the guards on one router, created by the app's
// start-up and reached by screens through useSession().
import type { RouteLocationRaw, Router } from 'vue-router'
import { authExpired, showApiError } from '../api'
import { getIdentityApi, listWorkspacesApi, logoutApi } from '../identity/api'
import { createInitializer, type Initializer } from '../identity/initializer'
import { useIdentityStore } from '../identity/store'
import type { Identity } from '../identity/types'
import type { RouteRule, ShellPage } from '../manifest'
import { createExpiryHandler } from '../router/expiry'
import { createGuard } from '../router/guard'
import { createMenu, type Menu } from '../router/menu'
import { canVisit as canVisitFor, homePage as homePageFor, safeRedirect as safeRedirectFor } from '../router/paths'
import { pendingRefusal, type PendingSource } from '../router/pending'
import type { ViewRegistry } from '../router/views'

export interface Session {
  router: Router
  initializer: Initializer
  menu: Menu
  /** The home page of the current identity. */
  homePage(identity?: Identity): string
  /** Where to continue after sign-in or a workspace choice. */
  landingAddress(redirect: unknown, identity?: Identity): string
  canVisit(target: string | RouteLocationRaw): boolean
  /** POST /auth/logout, then back to sign-in; a failure is shown and nothing else happens. */
  signOut(): Promise<boolean>
  /** Runs the session-expiry trip (also raised by every 401 that means the session ended). */
  onAuthExpired(): Promise<void>
  dispose(): void
}

let current: Session | null = null

export interface SessionOptions {
  router: Router
  registry: ViewRegistry
  shellPages?: readonly ShellPage[]
  routeRules?: readonly RouteRule[]
  /** The pending counter of the shell, when one is shown. */
  pending?: () => PendingSource | null
}

export function createSession(options: SessionOptions): Session {
  const { router, registry } = options
  const identityStore = useIdentityStore()
  const menu = createMenu(router, registry, options.shellPages)
  const initializer = createInitializer({
    loadIdentity: () => getIdentityApi({ ignoreToast: true, suppressAuthExpired: true }),
    setIdentity: (identity) => identityStore.set(identity),
    resetMenu: () => menu.reset(),
    loadMenu: async (identity, markProgress) => {
      menu.load(identity)
      markProgress(3)
      markProgress(4)
    },
    isMenuReady: () => menu.state.ready,
  })
  const offSubject = identityStore.onSubjectChange(() => menu.reset())
  const listWorkspaces = () => listWorkspacesApi({ ignoreToast: true, suppressAuthExpired: true })
  const resetIdentity = () => identityStore.reset()

  const removers = [
    router.beforeEach(pendingRefusal(options.pending ?? (() => null))),
    router.beforeEach(
      createGuard({
        router,
        initializer,
        menu,
        resetIdentity,
        listWorkspaces,
        showError: showApiError,
        routeRules: options.routeRules,
      }),
    ),
  ]
  const onAuthExpired = createExpiryHandler({ router, initializer, menu, resetIdentity, listWorkspaces })
  const offExpired = authExpired.subscribe(() => void onAuthExpired())

  const who = (identity?: Identity) => identity ?? identityStore.identity

  const session: Session = {
    router,
    initializer,
    menu,
    homePage: (identity) => homePageFor(who(identity), menu.state),
    landingAddress: (redirect, identity) => safeRedirectFor(who(identity), menu.state, redirect),
    canVisit: (target) => canVisitFor(router, identityStore.identity, menu.state, target),
    async signOut() {
      try {
        await logoutApi()
      } catch {
        return false
      }
      identityStore.reset()
      initializer.reset()
      await router.replace('/login')
      return true
    },
    onAuthExpired,
    dispose() {
      removers.forEach((r) => r())
      offSubject()
      offExpired()
      if (current === session) current = null
    },
  }
  current = session
  return session
}

export function useSession(): Session {
  if (!current) throw new Error('session not started')
  return current
}

export function useInitializer(): Initializer {
  return useSession().initializer
}
