// Service calls of the selection storefront: settings, access entries, statistics.
import { api, type RequestOptions } from '@/core/api'
import type { SelectionEntries, SelectionEntry, SelectionSettings, SelectionSettingsBody, SelectionStats } from './types'

export function getSelectionSettingsApi(options: RequestOptions = {}): Promise<SelectionSettings> {
  return api.get<SelectionSettings>('/company/selection', options)
}

export function saveSelectionSettingsApi(body: SelectionSettingsBody, options: RequestOptions = {}): Promise<SelectionSettings> {
  return api.put<SelectionSettings>('/company/selection', body, options)
}

export function getSelectionEntriesApi(options: RequestOptions = {}): Promise<SelectionEntries> {
  return api.get<SelectionEntries>('/selection/entries', options)
}

export function saveSelectionEntriesApi(entries: SelectionEntry[], options: RequestOptions = {}): Promise<SelectionEntries> {
  return api.put<SelectionEntries>('/selection/entries', { entries }, options)
}

export function getSelectionStatsApi(entry: string, options: RequestOptions = {}): Promise<SelectionStats> {
  return api.get<SelectionStats>('/selection/stats', { ...options, params: entry ? { entry } : undefined })
}
