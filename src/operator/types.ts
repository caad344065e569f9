// Records of the operator's console, as the service sends them.

export type Edition = 'free' | 'standard' | 'professional' | 'flagship'
export type Cycle = 'monthly' | 'quarterly' | 'half_yearly' | 'annual' | 'free'

export interface Entitlements {
  employeeLimit: number
  accountLimit: number
  storageLimitMiB: number
  screenshots: boolean
  listings: boolean
  publicProduct: boolean
}

export type EditionEntitlements = Record<Edition, Entitlements>

export interface Plan {
  id: string
  edition: Edition
  cycle: Cycle
  months: number
  name: string
  priceCents: number | null
  discountBasisPoints: number
  description: string
}

export interface OfferItem {
  id: 'buyout' | 'maintenance'
  title: string
  priceCents: number
  discountBasisPoints: number
  qualifier: string
  unit: string
  description: string
}

export interface OfferEdition {
  id: string
  name: string
  features: string
  items: OfferItem[]
}

export interface DeploymentOffer {
  title: string
  note: string
  editions: OfferEdition[]
}

export interface DataBoundary {
  title: string
  saasTitle: string
  saasDescription: string
  privateTitle: string
  privateDescription: string
}

export interface Subscription {
  authorizationType: 'saas' | 'standalone'
  edition: Edition | ''
  planId: string
  planName: string
  expiresAt: string
  softwareExpiresAt: string
  maintenanceExpiresAt: string
  licensedVersion: string
}

export interface Tenant {
  id: string
  name: string
  code: string
  enabled: boolean
  customerService: boolean
  bindingCode?: string
  loginUsername: string
  permissions?: string[]
  isSuperAdmin?: boolean
  subscription: Subscription
  entitlements: Entitlements
}

export interface DeletedTenant {
  id: string
  name: string
  code: string
  deletedAt: string
  deletedBy: string
}

export interface NewTenantInput {
  authorizationType: 'saas' | 'standalone'
  customerService: boolean
  enabled: boolean
  entitlements: Entitlements
  licensedVersion: string
  loginPassword: string
  loginUsername: string
  maintenanceExpiresAt: string
  name: string
  planId: string
  softwareExpiresAt: string
}

export type SubscriptionInput =
  | { authorizationType: 'standalone'; licensedVersion: string; maintenanceExpiresAt: string; softwareExpiresAt: string }
  | {
      authorizationType: 'saas'
      action: 'renew' | 'change' | 'apply'
      planId: string
      entitlementPolicy?: 'preserve' | 'defaults'
    }

/** One game account of any tenant, as the operator's list shows it. */
export interface PlatformAccount {
  tenantId: string
  tenantName: string
  id: string
  number: string
  gameName: string
  gameIconUrl: string
  accountTypeName: string
  serverName: string
  loginAccount: string
  status: string
  accountStatus: string
  listingCount: number
  taskCount: number
  activeTaskCount: number
  profileScreenshotCount: number
  updatedAt: string
}

export interface NamedChoice {
  id: string
  name: string
}

export interface PlatformAccountList {
  items: PlatformAccount[]
  total: number
  tenants?: NamedChoice[]
  games?: NamedChoice[]
}

export interface AccountResetResult {
  listings: number
  screenshots: number
  tasks: number
  clearTasks: boolean
}
