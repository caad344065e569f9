// Trading platforms, their sync accounts and the platform-wide settings, as plain data.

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
