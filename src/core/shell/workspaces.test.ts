import { describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import type { Identity, WorkspaceItem } from '@/core/identity/types'
import { createWorkspaceSwitch, currentWorkspaceName, splitWorkspaces, type WorkspaceSwitchDeps } from './workspaces'

const item = (workspace: 'platform' | 'tenant', tenantId: string, tenantName = ''): WorkspaceItem => ({
  workspace,
  tenantId,
  tenantName,
  roleName: '管理员',
  label: tenantName,
  mode: 'normal',
})
const ITEMS = [item('platform', ''), item('tenant', 't1', '一号商行'), item('tenant', 't2', '二号商行')]
const tenantUser: Identity = { username: 'multi', isAdmin: true, roles: [], workspace: 'tenant', tenantId: 't1', tenantName: '一号商行', canSwitchWorkspace: true }

function setup(over: Partial<WorkspaceSwitchDeps> = {}) {
  const pending = ref(0)
  const calls: string[] = []
  const deps: WorkspaceSwitchDeps = {
    identity: () => tenantUser,
    pending: () => pending.value,
    list: vi.fn(async () => ITEMS),
    confirm: vi.fn(async () => true),
    enter: vi.fn(async (id: string) => calls.push(`enter:${id}`)),
    reinitialize: vi.fn(async () => (calls.push('init'), tenantUser)),
    home: () => '/workbench',
    replace: vi.fn(async (to) => calls.push(`replace:${JSON.stringify(to)}`)),
    resetIdentity: () => calls.push('resetIdentity'),
    resetInitializer: () => calls.push('resetInitializer'),
    beginTransition: () => calls.push('begin'),
    endTransition: () => calls.push('end'),
    showError: () => calls.push('error'),
    ...over,
  }
  return { sw: createWorkspaceSwitch(deps), deps, pending, calls }
}

describe('workspace list', () => {
  it('splits the platform item from the other tenants', () => {
    const s = splitWorkspaces(ITEMS, tenantUser)
    expect(s.platform?.workspace).toBe('platform')
    expect(s.tenants.map((t) => t.tenantId)).toEqual(['t2'])
    expect(splitWorkspaces(ITEMS, { ...tenantUser, workspace: 'platform', tenantId: undefined }).tenants).toHaveLength(2)
  })

  it('names the current workspace', () => {
    expect(currentWorkspaceName({ ...tenantUser, workspace: 'platform' })).toBe('平台后台')
    expect(currentWorkspaceName(tenantUser)).toBe('一号商行')
    expect(currentWorkspaceName({ ...tenantUser, tenantName: '' })).toBe('租户工作台')
  })

  it('keeps only the newest answer and marks a failure', async () => {
    let first!: (v: WorkspaceItem[]) => void
    const list = vi
      .fn()
      .mockImplementationOnce(() => new Promise((r) => (first = r)))
      .mockResolvedValueOnce([item('tenant', 't9', '九号')])
      .mockRejectedValueOnce(new Error('down'))
    const { sw } = setup({ list })
    const a = sw.load()
    await sw.load()
    first(ITEMS)
    await a
    expect(sw.state.items.map((i) => i.tenantId)).toEqual(['t9'])
    await sw.load()
    expect(sw.state.loadFailed).toBe(true)
    expect(sw.state.loading).toBe(false)
  })

  it('loads nothing for an identity that may not switch', async () => {
    const { sw, deps } = setup({ identity: () => ({ ...tenantUser, canSwitchWorkspace: false }) })
    await sw.load()
    expect(deps.list).not.toHaveBeenCalled()
    expect(sw.state.items).toEqual([])
  })
})

describe('switchTenant', () => {
  it('asks, enters, reloads the identity and goes home, inside a transition', async () => {
    const { sw, deps, calls } = setup()
    await sw.switchTenant('t2')
    expect(deps.confirm).toHaveBeenCalledWith({
      title: '进入租户工作台？',
      message: '切换将关闭当前页面，未保存的修改将丢失',
      confirmText: '进入租户',
      cancelText: '取消',
    })
    expect(calls).toEqual(['begin', 'enter:t2', 'init', 'replace:"/workbench"', 'end'])
    expect(sw.state.switching).toBe(false)
  })

  it('asks to return to the platform for an empty id', async () => {
    const { sw, deps, calls } = setup()
    await sw.switchTenant('')
    expect(deps.confirm).toHaveBeenCalledWith(expect.objectContaining({ title: '返回平台后台？', confirmText: '返回平台' }))
    expect(calls).toContain('enter:')
  })

  it('does nothing when declined, while a submission is pending or while another switch runs', async () => {
    const declined = setup({ confirm: vi.fn(async () => false) })
    await declined.sw.switchTenant('t2')
    expect(declined.calls).toEqual([])

    const pending = setup()
    pending.pending.value = 1
    expect(pending.sw.blocked.value).toBe(true)
    await pending.sw.switchTenant('t2')
    expect(pending.deps.confirm).not.toHaveBeenCalled()

    let release!: () => void
    const slow = setup({ enter: vi.fn(() => new Promise<void>((r) => (release = r))) })
    const first = slow.sw.switchTenant('t2')
    await vi.waitFor(() => expect(slow.sw.state.switching).toBe(true))
    await slow.sw.switchTenant('')
    expect(slow.deps.confirm).toHaveBeenCalledTimes(1)
    release()
    await first
  })

  it('on failure shows the error, resets and goes to sign-in as unavailable', async () => {
    const { sw, calls } = setup({ enter: vi.fn(async () => Promise.reject(new Error('refused'))) })
    await sw.switchTenant('t2')
    expect(calls).toEqual([
      'begin',
      'error',
      'resetIdentity',
      'resetInitializer',
      'replace:{"path":"/login","query":{"unavailable":"1"}}',
      'end',
    ])
    expect(sw.state.switching).toBe(false)
  })
})
