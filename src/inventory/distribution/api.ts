// The distribution calls.
import { api, type RequestOptions } from '@/core/api'
import type { CheckAnswer, DistributeAnswer, DistributionAction, PreviewAnswer, RelistMode, StoresAnswer } from './types'

export function listDistributionStoresApi(options?: RequestOptions): Promise<StoresAnswer> {
  return api.get<StoresAnswer>('/game-accounts/distribute', options)
}

export function checkDistributionApi(accountIds: string[], options?: RequestOptions): Promise<CheckAnswer> {
  return api.post<CheckAnswer>('/game-accounts/distribute-check', { accountIds }, options)
}

export function previewDelistApi(accountIds: string[], options?: RequestOptions): Promise<PreviewAnswer> {
  return api.post<PreviewAnswer>('/game-accounts/delist-preview', { accountIds }, options)
}

export interface DistributeBody {
  action: DistributionAction
  accountIds: string[]
  storeIds?: string[]
  scheduledAt?: string
  relistModes?: Record<string, RelistMode>
}

export function distributeAccountsApi(body: DistributeBody, options?: RequestOptions): Promise<DistributeAnswer> {
  return api.post<DistributeAnswer>('/game-accounts/distribute', body, options)
}
