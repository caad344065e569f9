import { describe, expect, it } from 'vitest'
import { combineManifests, manifestProblems, type Manifest } from './manifest'
import type { MenuEntry, SettingsHub } from './router/table'

const screen = { render: () => null }
const known = {
  menu: [
    { id: 'tenant.accounts', scope: 'tenant', parent: null, type: 'item', label: '账号管理', path: '/accounts', view: 'accounts', sort: 1 },
    { id: 'tenant.tasks', scope: 'tenant', parent: null, type: 'item', label: '任务中心', path: '/tasks', view: 'tasks', sort: 2 },
  ] satisfies MenuEntry[],
  hubs: [{ id: 'system', label: '系统设置', tabs: [{ path: '/settings/dictionaries', label: '业务字典', workspaces: ['tenant'] }] }] satisfies SettingsHub[],
  policies: { accounts: {}, tasks: {}, 'account-options': {} },
}

const inventory: Manifest = {
  name: 'inventory',
  views: { accounts: { title: '账号管理', component: screen } },
  routes: [{ path: '/m/upload/:token', name: 'phone-upload', component: screen }],
  shellPages: [{ path: '/account-entry', title: '录入账号', component: screen, workspaces: ['tenant'] }],
  slots: { 'account-dialogs': screen },
}

describe('manifest checks', () => {
  it('accepts manifests that each claim their own things', () => {
    const catalogue: Manifest = { name: 'catalogue', hubTabs: { '/settings/dictionaries': screen }, slots: { bell: screen } }
    expect(manifestProblems([inventory, catalogue], known)).toEqual([])
  })

  it.each<[string, Manifest, string]>([
    ['a view key the menu does not know', { name: 'reports', views: { overview: { title: '概览' } } }, 'reports names view "overview", which no menu entry knows'],
    ['a hub tab no hub has', { name: 'admin', hubTabs: { '/settings/nowhere': screen } }, 'admin names hub tab "/settings/nowhere", which no settings hub has'],
    ['a view another manifest claims', { name: 'reports', views: { accounts: { title: '账号' } } }, 'view "accounts" is claimed by inventory and reports'],
    ['a route another manifest claims', { name: 'reports', shellPages: [{ path: '/m/upload/:token', title: 'x', component: screen, workspaces: ['tenant'] }] }, 'route "/m/upload/:token" is claimed by inventory and reports'],
    ['a route name another manifest claims', { name: 'reports', routes: [{ path: '/p', name: 'phone-upload', component: screen }] }, 'route name "phone-upload" is claimed by inventory and reports'],
    ['a slot another manifest claims', { name: 'reports', slots: { 'account-dialogs': screen } }, 'slot "account-dialogs" is claimed by inventory and reports'],
    ['a route the menu already has', { name: 'reports', routes: [{ path: '/tasks', component: screen }] }, 'route "/tasks" is claimed by reports and the menu'],
  ])('finds %s', (_case, other, problem) => {
    expect(manifestProblems([inventory, other], known)).toEqual([problem])
  })

  it('refuses to combine manifests that disagree', () => {
    expect(() => combineManifests([inventory, { ...inventory, name: 'copy' }], () => screen, known)).toThrow(/claimed by inventory and copy/)
  })
})

describe('combining manifests', () => {
  it('gives every menu view a screen, placeholders titled by the menu where nothing was built', () => {
    const placeholders: string[] = []
    const wiring = combineManifests([inventory], (title) => (placeholders.push(title), screen), known)
    expect(wiring.registry.accounts).toBe(inventory.views!.accounts)
    expect(wiring.registry.tasks).toMatchObject({ title: '任务中心' })
    expect(placeholders).toEqual(['任务中心'])
    expect(Object.keys(wiring.registry)).toEqual(['accounts', 'tasks', 'account-options'])
    expect(wiring.slots).toEqual({ 'account-dialogs': screen })
    expect(wiring.shellPages.map((p) => p.path)).toEqual(['/account-entry'])
  })
})
