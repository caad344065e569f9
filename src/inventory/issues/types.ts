// The account issues as the service answers them.

export type IssueType = '信息冲突' | '改价未同步' | '撤下后在售' | '疑似重复' | '多店在售' | '待关联' | '待补录'

/** Which issues one opening of the dialog shows. */
export interface IssueScope {
  accountId?: string
  scope?: 'sync' | 'own-sync'
}

export interface IssueSummary {
  counts: Partial<Record<IssueType, number>>
  total: number
}

export interface IssueHistoryEntry {
  action: string
  operator?: string
  at?: string
  note?: string
}

export interface IssueChannel {
  channelName?: string
  externalCode?: string
  withdrawn?: boolean
}

export interface IssueAccount {
  id: string
  number: string
  gameId?: string
  gameName?: string
  loginAccount?: string
  status?: string
  accountStatus?: string
  accountTypeName?: string
  serverName?: string
  realNameStatus?: string
  costPrice?: string | null
  acquiredAt?: string | null
  sellingPrice?: string | null
  cycle?: number
  salesCount?: number
  source?: string
  createdAt?: string
  channels?: IssueChannel[]
}

/** A local account that may be the product's (a sync gives it flat, an import row as `account`). */
export interface IssueCandidate {
  accountId?: string
  number?: string
  account?: Partial<IssueAccount> & { id: string }
  basis?: string
}

/** One account as it stood before a merge. */
export interface MergeSnapshotAccount {
  id: string
  number: string
  status?: string
  accountTypeName?: string
  accountType?: string
  serverName?: string
  serverId?: string
  realNameStatus?: string
  costPrice?: string | null
  acquiredAt?: string | null
  sellingPrice?: string | null
}

export interface AccountIssue {
  id: string
  type: IssueType
  status: string
  resolution?: string
  resolvedAt?: string | null
  createdAt?: string
  updatedAt?: string
  history?: IssueHistoryEntry[]
  account?: IssueAccount | null
  accounts?: IssueAccount[]
  basis?: string
  gameId?: string
  gameName?: string
  channel?: string
  channelName?: string
  storeName?: string
  externalId?: string
  externalCode?: string
  platformStatus?: string
  withdrawnAt?: string
  withdrawReason?: string
  field?: string
  fieldLabel?: string
  localValue?: unknown
  sourceValue?: unknown
  sourceKind?: string
  source?: { code?: string; gameAccount?: string; price?: string | null; title?: string; status?: string }
  reason?: string
  candidates?: IssueCandidate[]
  fields?: ('acquiredAt' | 'costPrice')[]
  recommend?: { acquiredAt?: string; acquiredAtSource?: string } | null
  listings?: { listingId: string; storeName?: string; externalCode?: string; syncStatus?: string; listingPrice?: string | null }[]
  platformPrice?: string | null
  targetPrice?: string | null
  failReason?: string
  snapshot?: MergeSnapshotAccount[]
}

export interface FillItem {
  accountId: string
  costPrice?: string
  acquiredAt?: string
  useShelvedAt?: boolean
}

export interface FillResult {
  success: boolean
  number?: string
  error?: string
}
