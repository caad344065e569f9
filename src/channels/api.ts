// Service calls of the trading platforms, their sync accounts, the platform-wide settings and the tenant's stores.
import { api, readItems, readListPage, type RequestOptions } from '@/core/api'
import type {
  Channel,
  CsCallback,
  ImportedStore,
  SessionImportBody,
  Store,
  StoreBody,
  SyncStore,
  IntervalSetting,
  Platform,
  PriceLog,
  PricingBatchBody,
  PricingBatchList,
  PricingRule,
  PricingRuleBody,
  RecentNavigationSetting,
  RenovateSettings,
  SyncAccount,
  SyncAccountBody,
  AdminDefaultsAnswer,
  DefaultRole,
  DefaultRolesAnswer,
} from './types'
import type { PlatformProfile } from '@/signin/types'

const seg = (id: string) => encodeURIComponent(id)

/** The enabled platforms, for either workspace's choices. */
export async function listPlatformsApi(options: RequestOptions = {}): Promise<Platform[]> {
  return readItems<Platform>(await api.get('/platforms', options))
}

export async function listChannelsApi(options: RequestOptions = {}): Promise<Channel[]> {
  return readItems<Channel>(await api.get('/saas/channels', options))
}

export function updateChannelApi(code: string, enabled: boolean, options: RequestOptions = {}): Promise<Channel> {
  return api.patch<Channel>(`/saas/channels/${seg(code)}`, { enabled }, options)
}

export async function listSyncAccountsApi(options: RequestOptions = {}): Promise<SyncAccount[]> {
  return readItems<SyncAccount>(await api.get('/saas/sync-accounts', options))
}

export function createSyncAccountApi(body: SyncAccountBody, options: RequestOptions = {}): Promise<SyncAccount> {
  return api.post<SyncAccount>('/saas/sync-accounts', body, options)
}

export function updateSyncAccountApi(id: string, body: SyncAccountBody, options: RequestOptions = {}): Promise<SyncAccount> {
  return api.patch<SyncAccount>(`/saas/sync-accounts/${seg(id)}`, body, options)
}

export function deleteSyncAccountApi(id: string, options: RequestOptions = {}): Promise<unknown> {
  return api.delete(`/saas/sync-accounts/${seg(id)}`, options)
}

/** The settings, each read and written as a whole. */
export const SETTING_PATHS = {
  recent: '/saas/recent-navigation-settings',
  renovate: '/saas/renovate-settings',
  sessionCheck: '/saas/session-check-settings',
  sync: '/saas/sync-settings',
  callback: '/saas/cs-callback',
} as const
export type SettingKey = keyof typeof SETTING_PATHS
export interface SettingValues {
  recent: RecentNavigationSetting
  renovate: RenovateSettings
  sessionCheck: IntervalSetting
  sync: IntervalSetting
  callback: CsCallback
}

export function getSettingApi<K extends SettingKey>(key: K, options: RequestOptions = {}): Promise<SettingValues[K]> {
  return api.get<SettingValues[K]>(SETTING_PATHS[key], options)
}

export function putSettingApi<K extends SettingKey>(
  key: K,
  body: K extends 'callback' ? { url: string; regenerateSecret: boolean } : SettingValues[K],
  options: RequestOptions = {},
): Promise<SettingValues[K]> {
  return api.put<SettingValues[K]>(SETTING_PATHS[key], body, options)
}

/** The tenant's stores; only the first 100 are asked for. */
export async function listStoresApi(
  filters: { keyword?: string; channelCode?: string } = {},
  options: RequestOptions = {},
): Promise<Store[]> {
  const params: Record<string, string | number> = { page: 1, pageSize: 100 }
  if (filters.keyword) params.keyword = filters.keyword
  if (filters.channelCode) params.channelCode = filters.channelCode
  return readItems<Store>(await api.get('/channel-accounts', { ...options, params }))
}

export function createStoreApi(body: StoreBody, options: RequestOptions = {}): Promise<Store> {
  return api.post<Store>('/channel-accounts', body, options)
}

export function updateStoreApi(id: string, body: Partial<StoreBody>, options: RequestOptions = {}): Promise<Store> {
  return api.patch<Store>(`/channel-accounts/${seg(id)}`, body, options)
}

export function deleteStoreApi(id: string, options: RequestOptions = {}): Promise<unknown> {
  return api.delete(`/channel-accounts/${seg(id)}`, options)
}

export function importStoreSessionApi(body: SessionImportBody, options: RequestOptions = {}): Promise<ImportedStore> {
  return api.post<ImportedStore>('/channel-accounts/session-import', body, options)
}

export async function listSyncStoresApi(options: RequestOptions = {}): Promise<SyncStore[]> {
  return readItems<SyncStore>(await api.get('/account-sync/stores', options))
}

export function startStoreSyncApi(id: string, options: RequestOptions = {}): Promise<unknown> {
  return api.post(`/account-sync/stores/${seg(id)}/sync`, {}, options)
}

/** 智能改价: the rules (listed whole, paged on the client). */
export async function listPricingRulesApi(query: { gameId?: string; enabled?: string } = {}, options: RequestOptions = {}): Promise<PricingRule[]> {
  return readItems<PricingRule>(await api.get('/auto-pricing/rules', { ...options, params: { ...options.params, ...query } }))
}

export function createPricingRuleApi(body: PricingRuleBody, options: RequestOptions = {}): Promise<PricingRule> {
  return api.post<PricingRule>('/auto-pricing/rules', body, options)
}

export function updatePricingRuleApi(id: string, body: PricingRuleBody, options: RequestOptions = {}): Promise<PricingRule> {
  return api.put<PricingRule>(`/auto-pricing/rules/${seg(id)}`, body, options)
}

export function switchPricingRuleApi(id: string, enabled: boolean, options: RequestOptions = {}): Promise<unknown> {
  return api.patch(`/auto-pricing/rules/${seg(id)}`, { enabled }, options)
}

export function deletePricingRuleApi(id: string, options: RequestOptions = {}): Promise<unknown> {
  return api.delete(`/auto-pricing/rules/${seg(id)}`, options)
}

export async function listPricingBatchesApi(query: { gameId?: string; ownerId?: string } = {}, options: RequestOptions = {}): Promise<PricingBatchList> {
  const a = await api.get<Partial<PricingBatchList>>('/auto-pricing/batches', { ...options, params: { ...options.params, ...query } })
  return { items: a?.items ?? [], todayRuns: a?.todayRuns ?? 0, dailyLimit: a?.dailyLimit ?? 3 }
}

export function startPricingBatchApi(body: PricingBatchBody, options: RequestOptions = {}): Promise<{ count: number }> {
  return api.post<{ count: number }>('/auto-pricing/batches', body, options)
}

export async function listPriceLogsApi(params: Record<string, string | number>, options: RequestOptions = {}): Promise<{ items: PriceLog[]; total: number }> {
  return readListPage<PriceLog>(await api.get('/auto-pricing/logs', { ...options, params: { ...options.params, ...params } }))
}

/** The platform's public profile as the operator edits it. */
export function getPlatformProfileSettingsApi(options: RequestOptions = {}): Promise<unknown> {
  return api.get('/saas/platform-profile', options)
}

export function savePlatformProfileApi(profile: PlatformProfile): Promise<unknown> {
  return api.put('/saas/platform-profile', profile)
}

export function getTenantRoleDefaultsApi(options: RequestOptions = {}): Promise<DefaultRolesAnswer> {
  return api.get('/saas/tenant-role-defaults', options)
}

export async function saveTenantRoleDefaultsApi(roles: DefaultRole[]): Promise<DefaultRole[]> {
  const r = await api.put<{ roles?: DefaultRole[] }>('/saas/tenant-role-defaults', { roles })
  return r.roles ?? []
}

export function getTenantAdminDefaultsApi(options: RequestOptions = {}): Promise<AdminDefaultsAnswer> {
  return api.get('/saas/tenant-admin-defaults', options)
}

export function saveTenantAdminDefaultsApi(permissions: string[]): Promise<void> {
  return api.put('/saas/tenant-admin-defaults', { permissions })
}
