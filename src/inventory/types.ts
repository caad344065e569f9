// The stock record shared by the inventory screens, and the answers of the list's service calls.

export type { AccountCondition, FlowStatus } from './states'

export interface Settlement {
  id: string
  amount: string
  by: string
  byName?: string
  at: string
  notes?: string
}

export interface RecoveryOrder {
  payableAmount?: string
  paidAmount?: string
  unsettledAmount?: string
  settlements?: Settlement[]
}

export interface SaleSummary {
  salePrice?: string
  orderNo?: string
  channelName?: string
  refundedAmount?: string
  profit?: string
}

export interface ChannelState {
  channelId: string
  channelName?: string
  state: string
  reason?: string
  platformPrice?: string
  listingPrice?: string
}

export interface GameAccount {
  id: string
  number: string
  version: number
  createdBy?: string
  gameId: string
  gameName?: string
  accountType?: string
  accountTypeName?: string
  serverId?: string
  serverName?: string
  loginAccount?: string
  hasPassword?: boolean
  uid?: string
  realNameStatus?: string
  costPrice?: string
  sellingPrice?: string
  negotiable?: boolean
  boundPhone?: string
  sellerPhone?: string
  rebindAt?: string
  rebindCooldownDays?: number
  rebindCooldownUntil?: string
  recoveryEmployeeId?: string
  recoveryChannelId?: string
  recoveryPaidAt?: string
  distributionTagId?: string
  tagIds?: string[]
  productTitle?: string
  productDescription?: string
  notes?: string
  gameAttributes?: Record<string, unknown>
  status: string
  accountStatus: string
  problemReason?: string
  voidReason?: string
  voidSource?: string
  mergedInto?: string
  recoveryStatus?: string
  recoverySettleStatus?: string
  recoveryOrder?: RecoveryOrder
  saleListingId?: string
  sale?: SaleSummary
  afterSaleOrder?: Record<string, unknown> | null
  channelStates?: ChannelState[]
  listingChannelIds?: string[]
  pendingDelistChannelIds?: string[]
  scheduledListing?: { at: string; stores?: string[] } | null
  listedAt?: string
  acquiredAt?: string
  stockedAt?: string
  createdAt?: string
  updatedAt?: string
  dataSource?: string
  syncSource?: string
  organizeTypes?: string[]
  coverScreenshotId?: string
}

export interface AccountStats {
  avgStockDays: number | null
  expectedProfit?: string
  profitCovered?: number
  statuses: { status: string; count: number }[]
  online: { channelId: string; channelName: string; count: number }[]
}

export interface AccountListAnswer {
  items: GameAccount[]
  total: number
  totalCost?: string
  totalSellingPrice?: string
  stats?: AccountStats
}

export interface SavedView {
  id: string
  name: string
  tab: string
  filters: Record<string, string>
  columns?: string[]
}

export interface BatchItemResult {
  id: string
  success: boolean
  reason?: string
  number?: string
}

export type BatchBody =
  | { distributionTagIds: string[]; priceChange: { mode: string; value: string } }
  | {
      items: { id: string; version: number }[]
      priceChange?: { mode: string; value: string }
      tagIds?: string[]
      tagMode?: string
      distributionTagId?: string
    }

export type { Platform } from '@/channels/types'

/** A QR authorisation of a listing on its platform. */
export interface ListingAuth {
  kind?: string
  status?: string
  qrCode?: string
  qrExpiresAt?: string
  qrPlatform?: string
  message?: string
  updatedAt?: string
}

/** One attempt of a failed task. */
export interface ListingFailure {
  attempt?: number
  step?: string
  at?: string
  message?: string
  request?: string
  httpStatus?: number | null
  response?: string
  /** earlier attempts, when the service keeps them */
  history?: ListingFailure[]
}

export interface ListingRefund {
  amount?: string
  reason?: string
  returned?: boolean
  refundedAt?: string
}

/** The sale made through a listing (a plain record: it travels in account actions). */
export type ListingSale = {
  salePrice?: string
  priceStatus?: string
  orderNo?: string
  installment?: boolean
  soldAt?: string
  completedAt?: string
  canceledAt?: string
  cancelReason?: string
  returnedAt?: string
  orderNotes?: string
  platformFee?: string
  consignmentFee?: string
  insured?: boolean
  insuranceFee?: string
  insurancePayer?: string
  refunds?: ListingRefund[]
}

/** One account in one store. */
export interface Listing {
  id: string
  storeId?: string
  storeName?: string
  channelId: string
  channelName?: string
  externalId?: string
  externalCode?: string
  externalUrl?: string
  syncStatus?: string
  publishStep?: string
  publishWatch?: { status?: string; message?: string } | null
  reviewResult?: string
  rejectReason?: string
  listingPrice?: string
  platformPrice?: string
  platformViews?: number
  platformFavorites?: number
  submittedAt?: string
  listedAt?: string
  renovatedAt?: string
  lastSyncAt?: string
  withdrawnAt?: string
  withdrawReason?: string
  relistError?: string
  pushError?: string
  syncError?: string
  platformMessage?: string
  delistError?: string
  delistFailedAt?: string
  lastFailure?: ListingFailure | null
  auth?: ListingAuth | null
  platformCanAuth?: boolean
  sale?: ListingSale | null
  createdAt?: string
}

/** A screenshot record of the detail answer. */
export interface AccountScreenshot {
  id: string
  purpose: string
  listingId?: string
  [field: string]: unknown
}

/** GET "/game-accounts/{id}". */
export interface AccountDetailAnswer {
  account: GameAccount
  listings: Listing[]
  screenshots: AccountScreenshot[]
}

export interface DataSources {
  entry?: {
    source?: string
    channelName?: string
    productCode?: string
    productId?: string
    syncedAt?: string
    createdBy?: string
    createdAt?: string
  }
  fields?: { field: string; label: string; value?: unknown; source?: string; at?: string }[]
  listings?: {
    id: string
    storeName?: string
    externalCode?: string
    externalId?: string
    unlinkedAt?: string | null
    withdrawnAt?: string | null
    lastSyncedAt?: string | null
  }[]
  changes?: {
    id: string
    field: string
    before?: unknown
    after?: unknown
    source?: string
    reason?: string
    operator?: string
    createdAt?: string
  }[]
  issues?: {
    id: string
    type?: string
    status?: string
    fieldLabel?: string
    channelName?: string
    localValue?: string
    sourceValue?: string
    history?: { note?: string; operator?: string; at?: string }[]
  }[]
}

export interface PublicProduct {
  productTitle?: string
  productDescription?: string
  attributes?: { label: string; displayValue?: unknown; unit?: string }[]
  screenshots?: { id: string; purpose: string }[]
}
