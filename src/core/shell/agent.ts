// The merchant's login machine: its status as the service reports it, the 10-second check that
// runs only while the last check succeeded, and the texts the header button shows for it.
import { reactive } from 'vue'

export type AgentKind = 'platform' | 'tenant'

export interface AgentInfo {
  online: boolean
  deviceName: string
  userName: string
  version?: string
  checkedInAt?: string
  lastSeenAt?: string
}

export interface AgentStatus {
  /** Null when no machine has ever come online. */
  agent: AgentInfo | null
  /** Tenant: platform tasks wait for the machine. */
  required: boolean
  /** Platform: a game-catalogue synchronisation is queued. */
  queued: boolean
}

export const AGENT_POLL_MS = 10_000

function str(v: unknown): string {
  return typeof v === 'string' ? v : ''
}

/** Reads the service's answer; anything unreadable counts as "no machine". */
export function parseAgentStatus(raw: unknown): AgentStatus {
  const o = (raw && typeof raw === 'object' ? raw : {}) as Record<string, unknown>
  const a = o.agent && typeof o.agent === 'object' ? (o.agent as Record<string, unknown>) : null
  const agent: AgentInfo | null = a
    ? {
        online: a.online === true,
        deviceName: str(a.deviceName),
        userName: str(a.userName),
        ...(str(a.version) ? { version: str(a.version) } : {}),
        ...(str(a.checkedInAt) ? { checkedInAt: str(a.checkedInAt) } : {}),
        ...(str(a.lastSeenAt) ? { lastSeenAt: str(a.lastSeenAt) } : {}),
      }
    : null
  return { agent, required: o.required === true, queued: o.queued === true }
}

export interface AgentIdentityInput {
  username: string
  tenantId?: string
  kind: AgentKind
  can: (key: string) => boolean
}

/** Who may see the login machine at all. */
export function canCheckAgentFor(id: AgentIdentityInput): boolean {
  if (!id.username) return false
  if (id.kind === 'platform')
    return ['platform.agent', 'platform.catalog.view', 'platform.channels.view'].some((k) => id.can(k))
  return id.can('platforms.view')
}

export interface AgentCheckDeps {
  fetch(kind: AgentKind): Promise<unknown>
  setTimer?: (fn: () => void, ms: number) => unknown
  clearTimer?: (handle: unknown) => void
}

export interface AgentCheckState {
  tenant: AgentStatus | null
  platform: AgentStatus | null
  checking: boolean
  /** True while the next check is scheduled; false after a failure. */
  polling: boolean
  allowed: boolean
  kind: AgentKind
}

/**
 * The check loop. `configure` is called whenever the identity's name, tenant, workspace kind or
 * right to check changes; it forgets both statuses and checks once if allowed. A successful check
 * schedules the next one in 10 s; a failed one stops the loop until a check succeeds again.
 */
export function createAgentCheck(deps: AgentCheckDeps) {
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms))
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>))
  const state = reactive<AgentCheckState>({
    tenant: null,
    platform: null,
    checking: false,
    polling: false,
    allowed: false,
    kind: 'tenant',
  })
  let timer: unknown = null
  let generation = 0
  let running: Promise<void> | null = null

  function stop(): void {
    if (timer !== null) clearTimer(timer)
    timer = null
    state.polling = false
  }

  function check(): Promise<void> {
    if (!state.allowed) return Promise.resolve()
    if (running) return running
    const gen = generation
    const kind = state.kind
    state.checking = true
    const run = (async () => {
      try {
        const status = parseAgentStatus(await deps.fetch(kind))
        if (gen !== generation) return
        state[kind] = status
        stop()
        timer = setTimer(() => {
          timer = null
          void check()
        }, AGENT_POLL_MS)
        state.polling = true
      } catch {
        // The last status stays; the loop waits for the next successful check.
        if (gen === generation) stop()
      } finally {
        if (gen === generation) {
          state.checking = false
          running = null
        }
      }
    })()
    running = run
    return run
  }

  function configure(kind: AgentKind, allowed: boolean): void {
    generation++
    running = null
    stop()
    state.tenant = null
    state.platform = null
    state.checking = false
    state.kind = kind
    state.allowed = allowed
    if (allowed) void check()
  }

  function dispose(): void {
    generation++
    running = null
    stop()
    state.checking = false
  }

  return { state, check, configure, stop, dispose }
}

export type AgentCheck = ReturnType<typeof createAgentCheck>

export type AgentDot = 'online' | 'warning' | 'idle'

export interface AgentView {
  name: string
  state: string
  warning: string
  dot: AgentDot
  /** The button's accessible name. */
  label: string
}

/** The texts of the header's login-machine button. */
export function agentView(kind: AgentKind, status: AgentStatus | null, checking: boolean): AgentView {
  const name = kind === 'platform' ? '平台登录机' : '登录机'
  let state: string
  if (status) state = status.agent ? (status.agent.online ? '在线' : '离线') : '未上线'
  else state = checking ? '读取中' : '未知'
  let warning = ''
  if (status && !status.agent?.online) {
    if (kind === 'platform')
      warning = '平台同步任务排队等待平台登录机上线后执行' + (status.queued ? '，游戏目录同步已排队' : '')
    else if (status.required) warning = '平台任务等待登录机上线后执行'
  }
  const dot: AgentDot = status?.agent?.online ? 'online' : warning ? 'warning' : 'idle'
  return { name, state, warning, dot, label: `${name}：${state}` }
}

/** What the panel says when there is no machine to describe. */
export function agentEmptyText(name: string, status: AgentStatus | null, checking: boolean): string {
  if (status) return `尚未有${name}上线`
  return checking ? `正在读取${name}状态` : `未能读取${name}状态，可点右上角刷新`
}
