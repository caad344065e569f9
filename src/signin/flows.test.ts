import { describe, expect, it, vi } from 'vitest'
import { chooseWorkspace, enterAfterSignIn, registerAndEnter, type EntryDeps } from './flows'
import type { LandingIdentity } from './landing'
import type { WorkspaceItem } from './types'

type Id = LandingIdentity & { name: string }

/** Records every call in order, so a test can read the whole sequence. */
function entryDeps(identities: Id[]) {
  const calls: string[] = []
  const deps: EntryDeps<Id> = {
    initialize: vi.fn(async (o) => {
      calls.push(`initialize force=${Boolean(o.force)} menus=${o.loadMenus !== false}`)
      return identities.shift() ?? { name: 'nobody' }
    }),
    landingAddress: (identity, wanted) => {
      calls.push(`landing ${identity.name} ${wanted ?? '-'}`)
      return wanted ?? `/home-of-${identity.name}`
    },
    replace: vi.fn((to) => {
      calls.push(`replace ${JSON.stringify(to)}`)
    }),
  }
  return { deps, calls }
}

describe('entering after sign-in', () => {
  it('loads the identity without menu, then the menu, then lands on the wanted address', async () => {
    const { deps, calls } = entryDeps([{ name: 'm' }, { name: 'm' }])
    await enterAfterSignIn(deps, '/accounts')
    expect(calls).toEqual([
      'initialize force=true menus=false',
      'initialize force=false menus=true',
      'landing m /accounts',
      'replace "/accounts"',
    ])
  })

  it('holds a user who must change credentials before anything else', async () => {
    const { deps, calls } = entryDeps([{ name: 'n', mustChangeCredentials: true }])
    await enterAfterSignIn(deps, '/accounts')
    expect(calls).toEqual([
      'initialize force=true menus=false',
      'replace {"path":"/change-initial-credentials","query":{"redirect":"/accounts"}}',
    ])
  })

  it.each([
    ['/tenants', { path: '/select-workspace', query: { redirect: '/tenants' } }],
    [undefined, { path: '/select-workspace', query: {} }],
  ])('sends a user with a choice to the workspace choice carrying %j', async (wanted, target) => {
    const { deps } = entryDeps([{ name: 'multi', hasWorkspaceChoice: true }])
    await enterAfterSignIn(deps, wanted)
    expect(deps.replace).toHaveBeenCalledWith(target)
    expect(deps.initialize).toHaveBeenCalledTimes(1)
  })
})

describe('registration', () => {
  const body = { companyName: '晴川', contactName: '张三', phone: '13800001234', username: 'owner1', password: 'password1' }

  function registerDeps(overrides: { register?: () => Promise<unknown>; login?: () => Promise<unknown> } = {}) {
    const { deps, calls } = entryDeps([{ name: 'owner1' }])
    const full = {
      ...deps,
      register: vi.fn(overrides.register ?? (async () => ({}))),
      login: vi.fn(overrides.login ?? (async () => ({}))),
      client: 'web' as const,
      success: vi.fn(),
      showError: vi.fn(),
      handOffUsername: vi.fn(),
    }
    return { deps: full, calls }
  }

  it('registers, signs in without remembering the account, and lands home', async () => {
    const { deps, calls } = registerDeps()
    await expect(registerAndEnter(deps, body)).resolves.toBe('entered')
    expect(deps.register).toHaveBeenCalledWith(body)
    expect(deps.success).toHaveBeenCalledWith('注册成功，正在进入工作台')
    expect(deps.login).toHaveBeenCalledWith({ username: 'owner1', password: 'password1', rememberAccount: false, client: 'web' })
    expect(calls.slice(-3)).toEqual(['initialize force=true menus=true', 'landing owner1 -', 'replace "/home-of-owner1"'])
  })

  it('throws when the registration itself fails, touching nothing else', async () => {
    const failure = new Error('公司已存在')
    const { deps } = registerDeps({ register: () => Promise.reject(failure) })
    await expect(registerAndEnter(deps, body)).rejects.toBe(failure)
    expect(deps.login).not.toHaveBeenCalled()
    expect(deps.replace).not.toHaveBeenCalled()
  })

  it('goes to sign-in with the name filled when the sign-in after registering fails', async () => {
    const failure = new Error('服务繁忙')
    const { deps } = registerDeps({ login: () => Promise.reject(failure) })
    await expect(registerAndEnter(deps, body)).resolves.toBe('registered-only')
    expect(deps.showError).toHaveBeenCalledWith(failure)
    expect(deps.handOffUsername).toHaveBeenCalledWith('owner1')
    expect(deps.replace).toHaveBeenCalledWith('/login')
  })
})

describe('workspace choice', () => {
  const tenant = (id: string): WorkspaceItem => ({ workspace: 'tenant', tenantId: id, tenantName: id, roleName: '', label: '', mode: '' })

  it('tells the service about the chosen tenant even when no platform card exists', async () => {
    const { deps, calls } = entryDeps([{ name: 'multi' }])
    const enterWorkspace = vi.fn(async () => ({}))
    await chooseWorkspace({ ...deps, enterWorkspace }, tenant('t2'), '/accounts')
    expect(enterWorkspace).toHaveBeenCalledWith('t2')
    expect(calls).toEqual(['initialize force=true menus=true', 'landing multi /accounts', 'replace "/accounts"'])
  })

  it('enters the operator workspace with an empty tenant id', async () => {
    const { deps } = entryDeps([{ name: 'op' }])
    const enterWorkspace = vi.fn(async () => ({}))
    await chooseWorkspace({ ...deps, enterWorkspace }, { ...tenant('x'), workspace: 'platform' }, undefined)
    expect(enterWorkspace).toHaveBeenCalledWith('')
  })

  it('does not land when entering fails', async () => {
    const { deps } = entryDeps([{ name: 'multi' }])
    const enterWorkspace = vi.fn(() => Promise.reject(new Error('停用')))
    await expect(chooseWorkspace({ ...deps, enterWorkspace }, tenant('t1'), undefined)).rejects.toThrow('停用')
    expect(deps.initialize).not.toHaveBeenCalled()
    expect(deps.replace).not.toHaveBeenCalled()
  })
})
