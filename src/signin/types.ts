/** The service's public face, readable without signing in. */
export interface PlatformProfile {
  name: string
  phone: string
  wechat: string
  email: string
  hours: string
  registrationOpen: boolean
}

export interface ProfileContact {
  label: string
  value: string
}

export type WorkspaceKind = 'platform' | 'tenant'

/** One workspace the signed-in user may enter. */
export interface WorkspaceItem {
  workspace: WorkspaceKind
  tenantId: string
  tenantName: string
  roleName: string
  label: string
  mode: string
}

export interface LoginBody {
  username: string
  password: string
  rememberAccount: boolean
  client: 'desktop' | 'web'
}

export interface RegisterBody {
  companyName: string
  contactName: string
  phone: string
  username: string
  password: string
}

export interface CredentialsBody {
  username: string
  password: string
}
