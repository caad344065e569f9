// Service calls of the account actions, the order panels and the settlements.
import { api, withIdempotencyKey, type RequestOptions } from '@/core/api'
import type { DistributeStore } from './rules'

const seg = (id: string) => encodeURIComponent(id)

export function accountActionApi(accountId: string, action: string, body: Record<string, unknown>, options: RequestOptions = {}): Promise<unknown> {
  return api.post(`/game-accounts/${seg(accountId)}/actions/${seg(action)}`, body, options)
}

export async function distributeStoresApi(): Promise<DistributeStore[]> {
  const answer = await api.get<{ items?: DistributeStore[] }>('/game-accounts/distribute')
  return Array.isArray(answer?.items) ? answer.items : []
}

export interface Settlement {
  id: string
  amount: string
  by: string
  byName: string
  at: string
  notes: string
}

export interface SalesOrder {
  id: string
  status: string
  cancelReason: string
  channelId: string
  channelName: string
  operatorName: string
  orderNo: string
  salePrice: string | null
  paymentMethod: string
  buyerContact: string
  refundedAmount: string | null
  settleStatus: string
  settlements: Settlement[]
  paidAmount: string
  payableAmount: string | null
  unsettledAmount: string | null
  profit?: string | null
  soldAt: string
  completedAt: string | null
  waitingDays?: number
  turnoverDays?: number
  overdue: boolean
  orderNotes: string
  account: { id: string; number: string; gameName: string; serverName: string; status: string; accountStatus: string; rebindCooldownDays: number | null; rebindCooldownUntil: string | null }
}

export interface SalesOrderAnswer {
  items: SalesOrder[]
  total: number
  totalPayable: string
  totalPaid: string
  waitReminderDays: number
}

export function listSalesOrdersApi(params: Record<string, string | number>): Promise<SalesOrderAnswer> {
  return api.get<SalesOrderAnswer>('/sales-orders', { params })
}

export interface AfterSaleOrder {
  id: string
  number: string
  accountId: string
  account: { number?: string; gameName: string; serverName: string }
  type: string
  reasonLabel: string
  status: string
  cancelReason: string
  preStatus: string
  plan: string
  plans?: string[]
  refundAmount: string | null
  compensationAmount: string | null
  notes: string
  handleNotes: string
  createdByName: string
  createdAt: string
  handlerName: string
}

export function listAfterSaleOrdersApi(params: Record<string, string | number>): Promise<{ items: AfterSaleOrder[]; total: number }> {
  return api.get('/after-sale-orders', { params })
}

export function handleAfterSaleApi(id: string, body: { finish: boolean; plan: string; amount: string; handleNotes: string }): Promise<unknown> {
  return api.post(`/after-sale-orders/${seg(id)}/handle`, body)
}
export function cancelAfterSaleApi(id: string, reason: string): Promise<unknown> {
  return api.post(`/after-sale-orders/${seg(id)}/cancel`, { reason })
}
export function afterSaleNotesApi(id: string, notes: string): Promise<unknown> {
  return api.post(`/after-sale-orders/${seg(id)}/notes`, { notes })
}

export interface SettleAnswer {
  settled: number
  failures: { id: string; number?: string; reason: string }[]
}

/** One key per opening of the dialog, so a retry after a time-out settles once. */
export function settleOrdersApi(kind: 'recovery' | 'sales', body: { ids: string[]; amount?: string; notes: string }, key: string): Promise<SettleAnswer> {
  return api.post<SettleAnswer>(`/${kind}-orders/settle`, body, withIdempotencyKey(key))
}
