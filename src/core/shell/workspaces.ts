// Switching between the operator's workspace and the tenants' workspaces from inside the shell.
import { computed, reactive } from 'vue'
import type { Identity, WorkspaceItem } from '@/core/identity/types'
import { workspaceKind } from '@/core/identity/permissions'

export interface SplitWorkspaces {
  platform: WorkspaceItem | null
  /** Tenants other than the one the session is in. */
  tenants: WorkspaceItem[]
}

export function splitWorkspaces(items: readonly WorkspaceItem[], identity: Identity): SplitWorkspaces {
  return {
    platform: items.find((i) => i.workspace === 'platform') ?? null,
    tenants: items.filter((i) => i.workspace === 'tenant' && i.tenantId !== (identity.tenantId ?? '')),
  }
}

export interface ConfirmRequest {
  title: string
  message: string
  confirmText: string
  cancelText: string
}

/** The question asked before leaving the current workspace. */
export function switchConfirmation(tenantId: string): ConfirmRequest {
  return {
    title: tenantId ? '进入租户工作台？' : '返回平台后台？',
    message: '切换将关闭当前页面，未保存的修改将丢失',
    confirmText: tenantId ? '进入租户' : '返回平台',
    cancelText: '取消',
  }
}

/** The name on the switch drop-down's trigger. */
export function currentWorkspaceName(identity: Identity): string {
  return workspaceKind(identity) === 'platform' ? '平台后台' : identity.tenantName || '租户工作台'
}

export interface WorkspaceSwitchDeps {
  identity(): Identity
  pending(): number
  /** A further reason to refuse switching, given by the caller. */
  blockedBy?: () => boolean
  list(): Promise<WorkspaceItem[]>
  confirm(request: ConfirmRequest): Promise<boolean>
  enter(tenantId: string): Promise<unknown>
  /** Forces a fresh load of the identity and its menu. */
  reinitialize(): Promise<Identity>
  /** The home page of the identity now signed in. */
  home(): string
  replace(to: string | { path: string; query: Record<string, string> }): Promise<unknown>
  resetIdentity(): void
  resetInitializer(): void
  beginTransition(): void
  endTransition(): void
  showError(error: unknown): void
}

export function createWorkspaceSwitch(deps: WorkspaceSwitchDeps) {
  const state = reactive({
    items: [] as WorkspaceItem[],
    loading: false,
    loadFailed: false,
    switching: false,
  })
  let loadNo = 0

  const split = computed(() => splitWorkspaces(state.items, deps.identity()))
  const blocked = computed(() => Boolean(deps.blockedBy?.()) || state.switching || deps.pending() > 0)

  /** Reads the list again; an answer overtaken by a newer load is dropped. */
  async function load(): Promise<void> {
    const n = ++loadNo
    if (!deps.identity().canSwitchWorkspace) {
      state.items = []
      state.loading = false
      state.loadFailed = false
      return
    }
    state.loading = true
    state.loadFailed = false
    try {
      const items = await deps.list()
      if (n !== loadNo) return
      state.items = items
    } catch {
      if (n !== loadNo) return
      state.loadFailed = true
    } finally {
      if (n === loadNo) state.loading = false
    }
  }

  /** Enters a tenant's workspace, or the platform workspace for an empty id. */
  async function switchTenant(tenantId: string): Promise<void> {
    if (blocked.value) return
    if (!(await deps.confirm(switchConfirmation(tenantId)))) return
    if (blocked.value) return
    state.switching = true
    deps.beginTransition()
    try {
      await deps.enter(tenantId)
      await deps.reinitialize()
      await deps.replace(deps.home())
    } catch (e) {
      deps.showError(e)
      deps.resetIdentity()
      deps.resetInitializer()
      await deps.replace({ path: '/login', query: { unavailable: '1' } }).catch(() => {})
    } finally {
      state.switching = false
      deps.endTransition()
    }
  }

  return {
    state,
    platformItem: computed(() => split.value.platform),
    tenantItems: computed(() => split.value.tenants),
    blocked,
    load,
    switchTenant,
  }
}

export type WorkspaceSwitch = ReturnType<typeof createWorkspaceSwitch>
