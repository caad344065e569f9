import type { Router } from 'vue-router'
import type { Initializer } from '../identity/initializer'
import type { WorkspaceItem } from '../identity/types'
import type { Menu } from './menu'
import { exemptFromPending } from './pending'
import { SELECT_WORKSPACE } from './guard'

export interface ExpiryDeps {
  router: Router
  initializer: Initializer
  menu: Menu
  resetIdentity(): void
  listWorkspaces(): Promise<WorkspaceItem[]>
}

/**
 * Reacts to an expired session once, however many requests failed at the same time: later events join
 * the trip under way.
 */
export function createExpiryHandler(deps: ExpiryDeps): () => Promise<void> {
  let running: Promise<void> | null = null

  async function handle(): Promise<void> {
    // During the first navigation there is no current address yet; decide once it has settled.
    await deps.router.isReady().catch(() => undefined)
    const current = deps.router.currentRoute.value
    if (current.name === 'login' || current.path === SELECT_WORKSPACE) return
    const back = current.fullPath
    let operator = false
    try {
      operator = (await deps.listWorkspaces()).some((i) => i?.workspace === 'platform')
    } catch {
      operator = false
    }
    if (operator) {
      deps.initializer.reset()
      await exemptFromPending(SELECT_WORKSPACE, () =>
        deps.router.replace({ path: SELECT_WORKSPACE, query: { redirect: back } }),
      )
      return
    }
    deps.resetIdentity()
    deps.menu.reset()
    await deps.router.replace({ path: '/login', query: { redirect: back, expired: '1' } })
  }

  return function onAuthExpired(): Promise<void> {
    if (!running) {
      running = handle()
        .catch(() => undefined)
        .finally(() => {
          running = null
        })
    }
    return running
  }
}
