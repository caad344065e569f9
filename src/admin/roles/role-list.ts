// The role list's rules: the built-in administrator first, where the selection goes after a reload,
// and the order a move sends.
import type { TenantRole } from '../types'

export const TENANT_ADMIN = 'tenant_admin'

export const tenantAdminRole = (): TenantRole => ({
  id: TENANT_ADMIN,
  name: '管理员',
  description: '功能范围由超级管理员配置，普通用户角色不能超出本租户权限',
  enabled: true,
})

/** The chosen role when it still exists, else the administrator. */
export function keptSelection(chosen: string, roles: TenantRole[]): string {
  return roles.some((r) => r.id === chosen) ? chosen : TENANT_ADMIN
}

/** The complete order after swapping the role with its neighbour; null when it cannot move that way. */
export function movedOrder(roles: TenantRole[], id: string, delta: -1 | 1): string[] | null {
  const ids = roles.map((r) => r.id)
  const at = ids.indexOf(id)
  const to = at + delta
  if (at < 0 || to < 0 || to >= ids.length) return null
  const [moving] = ids.splice(at, 1)
  ids.splice(to, 0, moving!)
  return ids
}
