import type { Identity, Workspace } from './types'

/** Role groups of identities from before per-workspace permission lists. */
export const LEGACY_ROLE_GROUPS: Readonly<Record<string, readonly string[]>> = {
  recovery: ['account.create', 'account.edit', 'account.batch', 'account.screenshots'],
  sales: ['account.listing-create', 'account.listing-review', 'account.listing-withdraw'],
  warehouse: ['account.mark-problem', 'account.restore', 'account.void'],
  credentials: ['account.credentials'],
}

/** Values only holders of "account.cost" may see. */
export const COST_FIELDS: readonly string[] = [
  'costPrice', 'cost', 'totalCost', 'stockCost', 'recoveryCost', 'avgRecoveryCost', 'profit', 'profitRate',
  'profitPendingCount', 'avgProfit', 'salesCost', 'grossProfit', 'grossProfitRate', 'avgGrossProfit', 'netProfit',
  'expectedProfit', 'agedCost', 'cashflow', 'lossCount', 'inTransitCost',
]
const COST_SET = new Set(COST_FIELDS)

export function isCostField(name: string): boolean {
  return COST_SET.has(name)
}

/** Drops every cost value of a record unless the viewer may see costs. */
export function withoutCostFields<T extends Record<string, unknown>>(record: T, mayViewCost: boolean): Partial<T> {
  if (mayViewCost) return record
  return Object.fromEntries(Object.entries(record).filter(([k]) => !COST_SET.has(k))) as Partial<T>
}

export function workspaceKind(identity: Identity): Workspace {
  if (identity.workspace === 'platform') return 'platform'
  if (identity.workspace === undefined && identity.isSuperAdmin === true) return 'platform'
  return 'tenant'
}

const ATTRIBUTE_FAMILIES = ['attributes.', 'attribute-groups.', 'attribute-options.']
const isAttributeFamily = (key: string) => ATTRIBUTE_FAMILIES.some((p) => key.startsWith(p))
const CATALOGUE_SEGMENTS = new Set(['games', 'game-servers', 'platforms', 'attributes', 'attribute-groups', 'attribute-options'])

function isCatalogueWrite(key: string): boolean {
  if (['games.manage', 'game-servers.manage', 'platform.catalog.manage', 'platform.attributes.manage'].includes(key)) return true
  return isAttributeFamily(key) && !key.endsWith('.view')
}

function isCatalogueRead(key: string): boolean {
  const first = key.split('.', 1)[0] ?? ''
  return CATALOGUE_SEGMENTS.has(first) && (key.endsWith('.view') || isAttributeFamily(key))
}

function platformCan(identity: Identity, key: string): boolean {
  if (identity.catalogLocked === true && isCatalogueWrite(key)) return false
  if (identity.isSuperAdmin === true) {
    return (
      key === 'games.manage' ||
      key === 'game-servers.manage' ||
      key.startsWith('platform.') ||
      key === 'users.manage' ||
      key === 'roles.manage' ||
      isCatalogueRead(key)
    )
  }
  const p = new Set(identity.permissions ?? [])
  if (key.startsWith('platform.')) return p.has(key)
  if (key === 'games.manage' || key === 'game-servers.manage') return p.has('platform.catalog.manage')
  if (isAttributeFamily(key)) return p.has(key.endsWith('.view') ? 'platform.attributes.view' : 'platform.attributes.manage')
  if (key === 'games.view' || key === 'game-servers.view') return p.has('platform.catalog.view') || p.has('platform.attributes.view')
  if (key === 'platforms.view') return p.has('platform.catalog.view')
  return false
}

/** The one permission test: routes, menus, buttons and columns all ask it. */
export function can(identity: Identity, key: string): boolean {
  if (workspaceKind(identity) === 'platform') return platformCan(identity, key)
  if (key === 'games.manage' || key === 'game-servers.manage') return false
  if ((key === 'games.view' || key === 'game-servers.view' || key === 'attributes.view') && can(identity, 'account.view')) {
    return true
  }
  if (identity.permissions) return identity.permissions.includes(key)
  if (identity.isAdmin) return true
  if (identity.roles.includes(key)) return true
  if ((key === 'account.view' || key === 'dashboard.view') && identity.username !== '') return true
  return identity.roles.some((role) => LEGACY_ROLE_GROUPS[role]?.includes(key) ?? false)
}

/** May edit this record: the permission, and either an administrator or the record's own author. */
export function canEdit(identity: Identity, record: { createdBy?: unknown } | null | undefined, key = 'account.edit'): boolean {
  if (!can(identity, key)) return false
  if (identity.isAdmin) return true
  const actor = identity.actorId
  return typeof actor === 'string' && actor !== '' && record?.createdBy === actor
}

export function roleLabel(identity: Identity): string {
  if (identity.isSuperAdmin === true) return '超级管理员'
  if (identity.roleNames && identity.roleNames.length > 0) return identity.roleNames.join('、')
  if (workspaceKind(identity) === 'platform') return '用户'
  if (identity.isAdmin) return '管理员'
  return '普通用户'
}
