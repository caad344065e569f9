// Trading platforms, their sync accounts and the platform-wide settings, as plain data.
import type { CatalogSection } from '@/admin/types'

/** An enabled platform as either workspace's choices list it. */
export interface Platform {
  id: string
  code?: string
  name: string
  iconUrl?: string
  loginUrl?: string
  enabled?: boolean
}

/** A trading platform as the operator runs it. */
export interface Channel {
  id: string
  code: string
  name: string
  iconUrl: string
  loginUrl: string
  enabled: boolean
}

export type ConnectionStatus = 'unverified' | 'connecting' | 'verified' | 'expired'
export type AccountType = 'merchant' | 'personal'

/** The platforms that can hold sync accounts (and stores). */
export const SYNC_CHANNELS = ['pangxie', 'panzhi'] as const

export interface SyncAccount {
  id: string
  channelCode: string
  accountType: AccountType
  enabled: boolean
  connectionStatus: ConnectionStatus
  externalUserId: string
  loginAccountMasked: string
  credentialBound: boolean
  notes: string
}

export interface SyncAccountBody {
  channelCode?: string
  accountType?: AccountType
  notes: string
  loginAccount?: string
  password?: string
}

export interface RenovateSettings {
  delaySeconds: number
  accountGapSeconds: number
  batchGapMinutes: number
}
export interface IntervalSetting {
  intervalMinutes: number
}
export interface RecentNavigationSetting {
  limit: number
}
export interface CsCallback {
  url: string
  secret: string
}

/** A price band: `min` inclusive, `max` exclusive or empty for no upper bound. */
export interface PriceBand {
  min: string
  max: string
  ratio: number
  markup: string
}
export interface RenovateWindow {
  start: string
  end: string
}
export interface Distribution {
  listDelayMinutes: number
  intervalSeconds: number
  pushEnabled: boolean
  ratio: number
  markup: string
  priceRanges: PriceBand[]
  renovateEnabled: boolean
  renovateWindows: RenovateWindow[]
  renovateAfterDays: number
  renovateDailyLimit: number
  renovateGameIds: string[]
}

/** A tenant's store on a trading platform. */
export interface Store {
  id: string
  channelCode: string
  channelName: string
  iconUrl: string
  channelEnabled: boolean
  accountType: AccountType
  storeName: string
  notes: string
  externalUserId: string
  loginAccountMasked: string
  credentialBound: boolean
  connectionStatus: ConnectionStatus
  enabled: boolean
  sellerPhone: string
  contactQq: string
  contactWechat: string
  subAccountId: string
  distribution?: Distribution | null
  updatedAt: string
}

export interface StoreBody {
  accountType: AccountType
  channelCode: string
  contactQq: string
  contactWechat: string
  distribution: Distribution
  enabled: boolean
  notes: string
  sellerPhone: string
  storeName: string
  subAccountId: string
  loginAccount?: string
  password?: string
}

export interface SessionImportBody {
  accountType: AccountType
  channelCode: string
  curl: string
  dryRun: boolean
  loginAccount: string
  storeName: string
}
export interface ImportedStore {
  id?: string
  storeName: string
  channelName: string
  externalUserId: string
}

/** A store as the inventory sync lists it. */
export interface SyncStore {
  id: string
  channelCode: string
  channelName: string
  iconUrl: string
  accountType: AccountType
  storeName: string
  notes: string
  externalUserId: string
  enabled: boolean
  channelEnabled: boolean
  connectionStatus: ConnectionStatus
  syncStatus: string
}

/** 智能改价: what the accounts' basis time is and in which order a run takes them. */
export type PricingBasis = 'stocked' | 'renovated'
export type PricingBatchType = 'oldest' | 'rolling'

/** A scheduled rule (money and percentages as decimal text). */
export interface PricingRule {
  id: string
  gameIds: string[]
  gameNames: string[]
  distributionTagIds: string[]
  distributionTagNames: string[]
  minPrice: string
  maxPrice: string
  basis: PricingBasis
  batchType: PricingBatchType
  waitDays: number
  percent: string
  minProfitRate: string
  runTime: string
  /** accounts per run */
  dailyLimit: number
  enabled: boolean
  productCount: number
  lastRunAt: string | null
  lastRunCount: number | null
}
export type PricingRuleBody = Omit<
  PricingRule,
  'id' | 'gameNames' | 'distributionTagNames' | 'productCount' | 'lastRunAt' | 'lastRunCount'
>

export interface PricingBatchBody {
  gameIds: string[]
  ownerIds: string[]
  distributionTagIds: string[]
  minPrice: string
  maxPrice: string
  waitDays: number
  amount: string
  minProfitRate: string
  basis: PricingBasis
  batchType: PricingBatchType
}
export interface PricingBatch extends PricingBatchBody {
  id: string
  createdAt: string
  gameNames: string[]
  ownerNames: string[]
  distributionTagNames: string[]
  count: number
  operator: string
}
/** The batches with the day's quota: `dailyLimit` here counts batches per day. */
export interface PricingBatchList {
  items: PricingBatch[]
  todayRuns: number
  dailyLimit: number
}

export interface PriceLogStore {
  storeId: string
  storeName: string
  oldQuote: string | null
  newQuote: string | null
  error: string
}
export interface PriceLog {
  id: string
  number: string
  gameName: string
  oldPrice: string
  newPrice: string
  stores: PriceLogStore[]
  source: string
  operator: string
  createdAt: string
}

/** A role every new tenant starts with. */
export interface DefaultRole {
  id: string
  name: string
  description: string
  enabled: boolean
  permissions: string[]
}

export interface DefaultRolesAnswer {
  roles: DefaultRole[]
  catalog: CatalogSection[]
}

export interface AdminDefaultsAnswer {
  catalog: CatalogSection[]
  permissions?: string[]
}
