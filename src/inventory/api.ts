// Service calls of the account inventory.
import { api, withIdempotencyKey, type RequestOptions } from '@/core/api'
import type { FilePayload } from '@/core/components'
import type {
  AccountDetailAnswer,
  AccountListAnswer,
  BatchBody,
  BatchItemResult,
  DataSources,
  GameAccount,
  Listing,
  PublicProduct,
  SavedView,
} from './types'

const seg = (id: string) => encodeURIComponent(id)

export function listGameAccountsApi(params: Record<string, string | number>, options: RequestOptions = {}): Promise<AccountListAnswer> {
  return api.get<AccountListAnswer>('/game-accounts', { ...options, params })
}

export function exportGameAccountsApi(params: Record<string, string>, options: RequestOptions = {}): Promise<FilePayload> {
  return api.get<FilePayload>('/game-accounts/export', { ...options, params })
}

export async function batchUpdateGameAccountsApi(body: BatchBody, options: RequestOptions = {}): Promise<BatchItemResult[]> {
  const answer = await api.patch<{ items?: BatchItemResult[] }>('/game-accounts/batch', body, options)
  return Array.isArray(answer?.items) ? answer.items : []
}

export async function listAccountViewsApi(options: RequestOptions = {}): Promise<SavedView[]> {
  const answer = await api.get<{ views?: SavedView[] }>('/navigation/account-views', options)
  return Array.isArray(answer?.views) ? answer.views : []
}

export async function saveAccountViewsApi(views: SavedView[], options: RequestOptions = {}): Promise<SavedView[]> {
  const answer = await api.put<{ views?: SavedView[] }>('/navigation/account-views', { views }, options)
  return Array.isArray(answer?.views) ? answer.views : views
}

export async function revealAccountPasswordApi(id: string, options: RequestOptions = {}): Promise<string> {
  const answer = await api.post<{ password?: string }>(`/game-accounts/${seg(id)}/credentials/reveal`, {}, options)
  return answer?.password ?? ''
}

export async function getGameAccountApi(id: string, options: RequestOptions = {}): Promise<GameAccount> {
  return (await getGameAccountDetailApi(id, options)).account
}

/** The whole detail answer: the account, its listings and its screenshots. */
export async function getGameAccountDetailApi(id: string, options: RequestOptions = {}): Promise<AccountDetailAnswer> {
  const answer = await api.get<Partial<AccountDetailAnswer> & { account: GameAccount }>(`/game-accounts/${seg(id)}`, options)
  return { account: answer.account, listings: answer.listings ?? [], screenshots: answer.screenshots ?? [] }
}

/** A full edit travels sealed; `key` stays the same for every attempt of one editing. */
export function updateGameAccountApi(id: string, body: Record<string, unknown>, key: string, options: RequestOptions = {}): Promise<unknown> {
  return api.patchSealed(`/game-accounts/${seg(id)}`, body, withIdempotencyKey(key, options))
}

export function getAccountDataSourcesApi(id: string, options: RequestOptions = {}): Promise<DataSources> {
  return api.get<DataSources>(`/game-accounts/${seg(id)}/data-sources`, options)
}

export function getPublicProductApi(id: string, options: RequestOptions = {}): Promise<PublicProduct> {
  return api.get<PublicProduct>(`/game-accounts/${seg(id)}/public-product`, options)
}

/** A listing's own action ("relist", "delist", "sync-images", "publish-recheck", "auth", …). */
export function runListingActionApi<T = Listing>(
  accountId: string,
  listingId: string,
  action: string,
  options: RequestOptions = {},
): Promise<T> {
  return api.post<T>(`/game-accounts/${seg(accountId)}/listings/${seg(listingId)}/actions/${seg(action)}`, {}, options)
}

/** A new account travels sealed; `key` is its entry's idempotency key, the same on every retry. */
export async function createGameAccountApi(
  body: Record<string, unknown>,
  key: string,
  options: RequestOptions = {},
): Promise<{ id: string; account?: GameAccount }> {
  return api.postSealed<{ id: string; account?: GameAccount }>('/game-accounts', body, withIdempotencyKey(key, options))
}

/** The duplicate check while typing; it never announces its failures. */
export function checkAccountIntakeApi(gameId: string, loginAccount: string, options: RequestOptions = {}): Promise<unknown> {
  return api.get('/game-accounts/intake-check', { ignoreToast: true, ...options, params: { gameId, loginAccount } })
}

/** Notes travel sealed, without an idempotency key. */
export function updateGameAccountNotesApi(id: string, notes: string, options: RequestOptions = {}): Promise<unknown> {
  return api.patchSealed(`/game-accounts/${seg(id)}`, { notes }, options)
}

export function getAccountScreenshotApi(
  id: string,
  screenshotId: string,
  options: RequestOptions = {},
): Promise<{ data: string; mimeType: string }> {
  return api.get(`/game-accounts/${seg(id)}/screenshots/${seg(screenshotId)}`, options)
}
