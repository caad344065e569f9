// Records of the administration screens, as the service sends them.

export interface CatalogItem {
  id: string
  label: string
  disabled?: boolean
  superOnly?: boolean
}

export interface CatalogPage {
  id: string
  title: string
  groupId?: string
  groupTitle?: string
  disabled?: boolean
  items: CatalogItem[]
}

export interface CatalogSection {
  title: string
  pages: CatalogPage[]
}

export interface TenantRole {
  id: string
  name: string
  description: string
  enabled: boolean
}

/** Role id → its permission keys. */
export type Policies = Record<string, string[]>

export interface RolePermissions {
  catalog: CatalogSection[]
  policies: Policies
  roles: TenantRole[]
}

export interface TenantRoleInput {
  name: string
  description: string
}

export interface PlatformRole {
  id: string
  name: string
  enabled: boolean
  permissions: string[]
  canEdit: boolean
  systemRole: string
}

export interface PlatformRoles {
  catalog: CatalogPage[]
  canCreate: boolean
  items: PlatformRole[]
}

export interface Department {
  id: string
  name: string
  parentId: string
  enabled: boolean
  sortOrder?: number
}

export interface Employee {
  id: string
  name: string
  displayName: string
  username: string
  avatar: string
  departmentId: string
  enabled: boolean
  roles: string[]
}

export interface EmployeeInput {
  username?: string
  displayName: string
  password?: string
  departmentId: string
  roles: string[]
  enabled: boolean
}

export type AccountKind = 'super_admin' | 'tenant_admin' | 'employee' | 'platform_user'

export interface TenantMembership {
  tenantId: string
  roleId: string
}

export interface UserAccount {
  id: string
  userKey?: string
  username: string
  displayName: string
  role: AccountKind
  roles: string[]
  roleNames?: string[]
  tenantId: string
  tenantName: string
  tenantMembership: TenantMembership | null
  tenantRoleName?: string
  enabled: boolean
  canEdit: boolean
  canResetPassword: boolean
  canManageMembership: boolean
}

export interface TenantOption {
  id: string
  name: string
  canAssignMembership: boolean
  canCreateAdmin: boolean
  canCreateEmployee: boolean
}

export interface UserList {
  items: UserAccount[]
  tenantOptions: TenantOption[]
  canCreate: boolean
}

export interface RoleOption {
  id: string
  name: string
  enabled: boolean
  canAssign: boolean
}

export interface UserPayload {
  username?: string
  displayName: string
  password?: string
  enabled: boolean
  roles: string[]
  role?: 'tenant_admin' | 'employee' | 'platform_user'
  tenantId?: string
  tenantMembership?: TenantMembership | null
}

export interface Company {
  name: string
  shortName: string
  logo: string
  contact: string
  phone: string
  address: string
  intro: string
}

export interface AccountSettings {
  saleWaitReminderDays: number
}

export interface Profile {
  displayName: string
  username: string
  email: string
  phone: string
  avatar: string
  tenantName: string
}

export interface LoginDevice {
  id: string
  client: string
  browser: string
  os: string
  ip: string
  loginAt: string
  lastActiveAt: string
  online: boolean
  current: boolean
}

export interface ApiScope {
  id: string
  label: string
  description: string
}

export interface ApiKey {
  id: string
  name: string
  prefix: string
  scopes: string[]
  enabled: boolean
  lastUsedAt: string
  expiresAt: string
}

export interface ApiKeyInput {
  name: string
  scopes: string[]
  expiresAt: string
}
