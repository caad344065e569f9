// The defaults of new tenants: the default role list edits, the administrator's catalogue without the
// basic abilities, and when a selection counts as changed.
import { catalogKeys, withoutBasicAbilities } from '@/admin'
import type { CatalogSection } from '@/admin/types'
import type { DefaultRole } from '../types'

export const RESERVED_ROLE_IDS: ReadonlySet<string> = new Set(['admin', 'tenant_admin', 'super_admin'])

export const newDefaultRoleId = (): string => `default-${crypto.randomUUID()}`

/** The list to save: the edited role in its place (or appended when new); roles with a reserved id never go. */
export function rolesWith(roles: DefaultRole[], edited: DefaultRole): DefaultRole[] {
  const at = roles.findIndex((r) => r.id === edited.id)
  const next = at < 0 ? [...roles, edited] : roles.map((r, i) => (i === at ? edited : r))
  return next.filter((r) => !RESERVED_ROLE_IDS.has(r.id))
}

export const rolesWithout = (roles: DefaultRole[], id: string): DefaultRole[] =>
  roles.filter((r) => r.id !== id && !RESERVED_ROLE_IDS.has(r.id))

/** The administrator defaults' catalogue and starting selection (everything when the service sends none). */
export function adminDefaultsOf(sections: CatalogSection[], permissions?: string[]): { catalog: CatalogSection[]; selected: string[] } {
  const catalog = withoutBasicAbilities(sections)
  const keys = catalogKeys(catalog)
  return { catalog, selected: (permissions ?? [...keys]).filter((k) => keys.has(k)) }
}

export const sameSelection = (a: readonly string[], b: readonly string[]): boolean =>
  JSON.stringify([...a].sort()) === JSON.stringify([...b].sort())
