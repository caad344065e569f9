import { describe, expect, it } from 'vitest'
import { can, canEdit, roleLabel, withoutCostFields, workspaceKind } from './permissions'
import type { Identity } from './types'

const who = (over: Partial<Identity>): Identity => ({ username: 'u', isAdmin: false, roles: [], ...over })

const viewer = who({ permissions: ['account.view'] })
const viewerAdmin = who({ permissions: ['account.view'], isAdmin: true })
const legacySales = who({ roles: ['sales'] })
const legacyAdmin = who({ isAdmin: true })
const legacyOwnKey = who({ roles: ['account.export'] })
const nobody = who({ username: '' })
const superAdmin = who({ workspace: 'platform', isSuperAdmin: true })
const lockedSuper = who({ workspace: 'platform', isSuperAdmin: true, catalogLocked: true })
const impliedSuper = who({ isSuperAdmin: true })
const superInTenant = who({ workspace: 'tenant', isSuperAdmin: true, permissions: ['account.view'] })
const catalogOp = who({ workspace: 'platform', permissions: ['platform.catalog.view', 'platform.catalog.manage'] })
const attrOp = who({ workspace: 'platform', permissions: ['platform.attributes.view'] })
const attrManager = who({ workspace: 'platform', permissions: ['platform.attributes.manage'] })
const lockedCatalogOp = who({ workspace: 'platform', catalogLocked: true, permissions: ['platform.catalog.manage', 'platform.attributes.manage', 'platform.attributes.view'] })
const tenantManager = who({ permissions: ['account.view', 'games.manage', 'game-servers.manage'] })
const listOnlyGames = who({ permissions: ['games.view'] })

describe('can', () => {
  it.each([
    // tenant kind with a permission list: the list decides
    [viewer, 'games.view', true],
    [viewer, 'game-servers.view', true],
    [viewer, 'attributes.view', true],
    [viewer, 'account.view', true],
    [viewer, 'account.edit', false],
    [viewer, 'dashboard.view', false],
    [viewerAdmin, 'account.edit', false],
    [listOnlyGames, 'games.view', true],
    [listOnlyGames, 'attributes.view', false],
    // catalogue writes never belong to a tenant workspace
    [tenantManager, 'games.manage', false],
    [tenantManager, 'game-servers.manage', false],
    [legacyAdmin, 'games.manage', false],
    [superInTenant, 'games.manage', false],
    [superInTenant, 'platform.tenants.view', false],
    // older identities without a list
    [legacySales, 'account.listing-review', true],
    [legacySales, 'account.listing-create', true],
    [legacySales, 'account.view', true],
    [legacySales, 'dashboard.view', true],
    [legacySales, 'games.view', true],
    [legacySales, 'account.void', false],
    [who({ roles: ['warehouse'] }), 'account.void', true],
    [who({ roles: ['recovery'] }), 'account.screenshots', true],
    [who({ roles: ['credentials'] }), 'account.credentials', true],
    [who({ roles: ['credentials'] }), 'account.cost', false],
    [legacyAdmin, 'account.cost', true],
    [legacyAdmin, 'users.manage', true],
    [legacyOwnKey, 'account.export', true],
    [nobody, 'account.view', false],
    [nobody, 'dashboard.view', false],
    [nobody, 'games.view', false],
    // platform kind, super administrator
    [superAdmin, 'platform.tenants.delete', true],
    [superAdmin, 'games.view', true],
    [superAdmin, 'games.manage', true],
    [superAdmin, 'attributes.manage', true],
    [superAdmin, 'attribute-options.create', true],
    [superAdmin, 'platforms.view', true],
    [superAdmin, 'users.manage', true],
    [superAdmin, 'roles.manage', true],
    [superAdmin, 'account.view', false],
    [superAdmin, 'dashboard.view', false],
    [superAdmin, 'platforms.manage', false],
    [lockedSuper, 'games.manage', false],
    [lockedSuper, 'game-servers.manage', false],
    [lockedSuper, 'platform.catalog.manage', false],
    [lockedSuper, 'platform.attributes.manage', false],
    [lockedSuper, 'attribute-groups.edit', false],
    [lockedSuper, 'attributes.view', true],
    [lockedSuper, 'games.view', true],
    [lockedSuper, 'platform.tenants.manage', true],
    [impliedSuper, 'platform.tenants.view', true],
    [impliedSuper, 'account.view', false],
    // platform kind, other operators
    [catalogOp, 'games.manage', true],
    [catalogOp, 'game-servers.manage', true],
    [catalogOp, 'games.view', true],
    [catalogOp, 'platforms.view', true],
    [catalogOp, 'platform.catalog.view', true],
    [catalogOp, 'platform.tenants.view', false],
    [catalogOp, 'attributes.view', false],
    [attrOp, 'attributes.view', true],
    [attrOp, 'attribute-groups.view', true],
    [attrOp, 'attributes.manage', false],
    [attrOp, 'games.view', true],
    [attrOp, 'game-servers.view', true],
    [attrOp, 'platforms.view', false],
    [attrManager, 'attribute-options.delete', true],
    [attrManager, 'attributes.view', false],
    [lockedCatalogOp, 'games.manage', false],
    [lockedCatalogOp, 'attributes.manage', false],
    [lockedCatalogOp, 'platform.attributes.manage', false],
    [lockedCatalogOp, 'attributes.view', true],
    [catalogOp, 'users.manage', false],
    [catalogOp, 'account.view', false],
  ])('%# %o may %s: %s', (identity, key, granted) => {
    expect(can(identity, key)).toBe(granted)
  })
})

describe('workspace kind', () => {
  it.each([
    [who({ workspace: 'platform' }), 'platform'],
    [who({ isSuperAdmin: true }), 'platform'],
    [who({ workspace: 'tenant', isSuperAdmin: true }), 'tenant'],
    [who({}), 'tenant'],
  ])('%o is %s', (identity, kind) => {
    expect(workspaceKind(identity)).toBe(kind)
  })
})

describe('canEdit', () => {
  const editor = who({ permissions: ['account.edit', 'account.sell'], actorId: 'a-1' })
  it.each([
    [editor, { createdBy: 'a-1' }, undefined, true],
    [editor, { createdBy: 'a-2' }, undefined, false],
    [editor, {}, undefined, false],
    [who({ permissions: ['account.edit'] }), {}, undefined, false],
    [who({ permissions: ['account.edit'], isAdmin: true }), { createdBy: 'other' }, undefined, true],
    [who({ permissions: [], isAdmin: true, actorId: 'a-1' }), { createdBy: 'a-1' }, undefined, false],
    [editor, { createdBy: 'a-1' }, 'account.sell', true],
    [editor, { createdBy: 'a-1' }, 'account.void', false],
  ])('%#', (identity, record, key, allowed) => {
    expect(canEdit(identity, record, key)).toBe(allowed)
  })
})

describe('role label', () => {
  it.each([
    [who({ isSuperAdmin: true, roleNames: ['运营'] }), '超级管理员'],
    [who({ roleNames: ['回收', '销售'] }), '回收、销售'],
    [who({ workspace: 'platform', roleNames: [] }), '用户'],
    [who({ isAdmin: true }), '管理员'],
    [who({}), '普通用户'],
  ])('%o -> %s', (identity, label) => {
    expect(roleLabel(identity)).toBe(label)
  })
})

it('drops cost values for viewers without the cost permission', () => {
  const row = { id: 1, price: '180.00', costPrice: '120.00', profit: '60.00', grossProfitRate: '33.33' }
  expect(withoutCostFields(row, false)).toEqual({ id: 1, price: '180.00' })
  expect(withoutCostFields(row, true)).toEqual(row)
})
