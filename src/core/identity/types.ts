export type Workspace = 'platform' | 'tenant'

export interface CompanyCard {
  name: string
  shortName: string
  logo: string
  contact: string
  phone: string
  address: string
  intro: string
}

export interface TenantUsage {
  employees: number
  accounts: number
  storageBytes: number
}

/** Who is signed in, as the service answers GET /auth/me. */
export interface Identity {
  username: string
  isAdmin: boolean
  roles: string[]
  roleNames?: string[]
  permissions?: string[]
  tenantPermissions?: string[]
  workspace?: Workspace
  isSuperAdmin?: boolean
  mustChangeCredentials?: boolean
  hasWorkspaceChoice?: boolean
  canSwitchWorkspace?: boolean
  catalogLocked?: boolean
  actorId?: string
  userId?: string
  userRole?: string
  displayName?: string
  avatar?: string
  tenantId?: string
  tenantName?: string
  tenantCode?: string
  company?: CompanyCard
  tenantUsage?: TenantUsage
}

export function signedOutIdentity(): Identity {
  return { username: '', isAdmin: false, roles: [] }
}

/** One workspace the user may enter (GET /auth/workspaces). */
export interface WorkspaceItem {
  workspace: Workspace
  tenantId: string
  tenantName: string
  roleName: string
  label: string
  mode: string
}
