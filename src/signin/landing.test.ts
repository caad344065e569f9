import { describe, expect, it } from 'vitest'
import { landingStep, wantedAddress } from './landing'
import { offeredWorkspaces, tenantIdFor, workspaceCard } from './workspace/choice'

describe('landing after sign-in', () => {
  it.each([
    ['must change credentials, even with a choice', { mustChangeCredentials: true, hasWorkspaceChoice: true }, 'change-credentials'],
    ['a user of two workspaces', { hasWorkspaceChoice: true }, 'select-workspace'],
    ['the super administrator, despite a choice', { isSuperAdmin: true, hasWorkspaceChoice: true }, 'land'],
    ['an ordinary user', {}, 'land'],
  ])('%s', (_label, identity, kind) => {
    expect(landingStep(identity).kind).toBe(kind)
  })

  it('after the change itself, goes on even if the flag lingers', () => {
    expect(landingStep({ mustChangeCredentials: true }, { checkCredentials: false }).kind).toBe('land')
  })

  it.each([
    [{ redirect: '/accounts?page=2' }, '/accounts?page=2'],
    [{ redirect: '' }, undefined],
    [{ redirect: ['/a', '/b'] }, undefined],
    [{}, undefined],
  ])('reads the wanted address from %j', (query, wanted) => {
    expect(wantedAddress(query)).toBe(wanted)
  })
})

describe('workspace choice', () => {
  const answer = {
    items: [
      { workspace: 'platform', tenantId: '', label: '平台', roleName: '', mode: 'normal' },
      { workspace: 'tenant', tenantId: 't1', tenantName: '晴川一号', roleName: '管理员', label: '租户', mode: '' },
      { workspace: 'tenant', tenantId: 't2', tenantName: '维护中', roleName: '', label: '', mode: 'maintenance' },
      { workspace: 'other', tenantId: 't3' },
      null,
    ],
  }

  it('offers only well-formed items that are not in maintenance', () => {
    expect(offeredWorkspaces(answer).map((i) => i.tenantId)).toEqual(['', 't1'])
    expect(offeredWorkspaces({})).toEqual([])
    expect(offeredWorkspaces(null)).toEqual([])
  })

  it('describes each card', () => {
    const [platform, tenant] = offeredWorkspaces(answer)
    expect(workspaceCard(platform!)).toEqual({ heading: '平台后台', tenantName: '', detail: '平台', button: '进入平台后台' })
    expect(workspaceCard(tenant!)).toEqual({
      heading: '租户工作台',
      tenantName: '晴川一号',
      detail: '管理员',
      button: '进入租户工作台',
    })
  })

  it('enters the chosen tenant whatever else the list holds', () => {
    const tenants = offeredWorkspaces({
      items: [
        { workspace: 'tenant', tenantId: 'a', mode: '' },
        { workspace: 'tenant', tenantId: 'b', mode: '' },
      ],
    })
    expect(tenants.map(tenantIdFor)).toEqual(['a', 'b'])
    expect(tenantIdFor(offeredWorkspaces(answer)[0]!)).toBe('')
  })
})
