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
