// What the distribution calls answer.

export interface DistributionStore {
  id: string
  storeName?: string
  notes?: string
  externalUserId?: string
  channelCode: string
  channelName?: string
  accountType?: string
  iconUrl?: string
  connectionStatus?: string
}

export interface StoresAnswer {
  items: DistributionStore[]
  scheduleMinLeadMinutes?: number
}

export interface MissingField {
  label: string
  hint?: string
  store?: boolean
}

export interface Problem {
  accountId: string
  number: string
  reason: string
  fields?: MissingField[]
}

export interface CheckItem {
  storeId: string
  listed: number
  scheduled: number
  scheduledAt?: string
  problems: Problem[]
  original?: { code?: string; reason?: string }
}

export interface CheckAnswer {
  items: CheckItem[]
  failures: { accountId: string; number: string; reason: string }[]
}

export interface PreviewStore {
  storeId: string
  storeName?: string
  notes?: string
  channelCode: string
  channelName?: string
  externalUserId?: string
  accountType?: string
  iconUrl?: string
  listings: { externalId?: string; externalCode?: string; syncStatus?: string; number: string }[]
}

export interface PreviewAnswer {
  accounts: number
  items: PreviewStore[]
}

export interface DistributeAnswer {
  tasks: { id?: string; code?: string; total: number }[]
  failures: { number: string; reason: string; partial?: boolean }[]
}

export type DistributionAction = 'list' | 'delist' | 'renovate' | 'sync'
export type RelistMode = 'original' | 'new'
