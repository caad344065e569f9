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
