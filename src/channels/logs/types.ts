// The records of the platform traffic logs, as the service answers them.
export type TrailKind = 'task-steps' | 'inventory-sync' | 'store-sessions'

export interface TrafficRecord {
  id: string
  createdAt: string
  tenantId: string
  tenantName?: string
  storeId: string
  storeName?: string
  platform: string
  operation?: string
  taskCode?: string
  accountNumber?: string
  productId?: string
  note: string
  method: string
  path: string
  status: number | null
  bizCode?: string
  bizMessage?: string
  durationMs: number
  relayed: boolean
  agentId: string
  agentName: string
  result?: string
  errorMessage?: string
}

export interface TrafficDetail extends TrafficRecord {
  url: string
  requestHeaders: Record<string, string[]>
  responseHeaders: Record<string, string[]>
  requestBody: string
  requestBodySize: number
  requestBodyTruncated: boolean
  responseBody: string
  responseBodySize: number
  responseBodyTruncated: boolean
  requestBodyBase64?: boolean
  decryptedFields: string[]
  decryptError?: string
}

export interface TrailRecord {
  id: string
  createdAt: string
  tenantId: string
  tenantName?: string
  storeId: string
  storeName?: string
  platform: string
  event: string
  result: string
  message: string
  taskCode?: string
  accountNumber?: string
  productId?: string
  productCode?: string
  taskType?: string
  attempt?: number
  detail?: unknown
  title?: string
  status?: string
  price?: string
  game?: string
  agentName?: string
}

export interface TrafficOptions {
  tenants: { id: string; name: string }[]
  stores: { id: string; name: string; tenantId: string }[]
}

export interface TrailAnswer {
  items: TrailRecord[]
  total: number
  dropped: number
}
