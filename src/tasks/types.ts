// The platform task records as the service answers them.
export type TaskView = 'scheduled' | 'active' | 'all'

export interface TaskFailure {
  attempt: number
  step: string
  at: string
  message: string
  request: string
  httpStatus: number | null
  response: string
}

/** The part of a listing the task center reads. */
export interface TaskListing {
  id: string
  channelId: string
  externalId?: string
  syncStatus?: string
  publishStep?: string | null
  withdrawnAt?: string | null
  listedAt?: string | null
  lastSyncAt?: string | null
  publishWatch?: { status?: string; message?: string } | null
  auth?: { kind?: string; status?: string; qrExpiresAt?: string | null } | null
  platformMessage?: string
  syncError?: string
  externalCode?: string
}

export interface TaskItem {
  taskId: string
  storeId?: string
  accountId: string
  listingId: string
  number: string
  gameId: string
  gameName: string
  loginAccount: string
  accountTypeName: string
  channelId: string
  channelName: string
  status: string
  message: string
  reason: string
  relist: boolean
  externalId: string
  externalCode?: string
  updatedAt: string
  reissuedBy: string
  failures?: TaskFailure[]
  listing: TaskListing | null
}

export interface TaskStore {
  taskId: string
  channelId: string
  channelName: string
  status: string
  counts: Record<string, number>
  waitingLogin: boolean
}

export interface SyncSummary {
  done: number
  total: number
  created: number
  linked: number
  updated: number
  unchanged: number
  duplicate: number
  ignored: number
  failed: number
  images: number
}

export interface SyncProgress {
  stage?: string
  game?: string
  done?: number
  total?: number
  tab?: string
  page?: number
  pages?: number
  fetched?: number
}

export interface UnmatchedProduct {
  productId: string
  code: string
  merchantCode: string
  game: string
  title: string
  status: string
  price: string | null
}

export interface PlatformTask {
  id: string
  code: string
  version: number
  type: string
  status: string
  channelName: string
  channels: TaskStore[]
  counts: Record<string, number>
  accountTotal: number
  items: TaskItem[]
  pendingAuth: number
  waitingLoginStores: string[]
  scheduledAt: string | null
  nextRunAt: string | null
  error: string
  summary: SyncSummary | null
  createdBy: string
  createdAt: string
  finishedAt: string | null
  reissuedBy: string
  reissuedAt: string | null
}

export interface TaskDetail extends PlatformTask {
  games: { id: string; iconUrl: string }[]
  progress?: SyncProgress
  unmatched: UnmatchedProduct[]
}

export interface TaskListAnswer {
  items: PlatformTask[]
  total: number
  cursor: string
  waitingAgent: boolean
  scheduled: number
}

export interface TaskChange {
  key: string
  type: 'new' | 'remove' | string
  data: PlatformTask | null
}

export interface TaskChangesAnswer {
  items: TaskChange[]
  total: number
  cursor: string
  waitingAgent: boolean
  scheduled: number
}

export type TaskAction = 'retry' | 'cancel' | 'complete'

export interface TaskActionBody {
  accountIds?: string[]
  taskId?: string
  externalId?: string
  externalCode?: string
}
