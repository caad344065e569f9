// Service calls of the trading platforms, their sync accounts and the platform-wide settings.
import { api, readItems, type RequestOptions } from '@/core/api'
import type {
  Channel,
  CsCallback,
  IntervalSetting,
  Platform,
  RecentNavigationSetting,
  RenovateSettings,
  SyncAccount,
  SyncAccountBody,
} from './types'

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
