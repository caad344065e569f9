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
