// Requests to the search dialog, from the header button, Command/Ctrl+K and the application
// menu's "快速搜索…"; the search button, which owns the dialog, keeps its open state.
import type { InjectionKey } from 'vue'
import { defineChannel } from '../events'
import type { ResultPaths } from './groups'

export type SearchRequest = 'toggle' | 'open' | 'close'

export const searchRequests = defineChannel<SearchRequest>('search-dialog')

export const toggleSearch = (): void => void searchRequests.emit('toggle')
export const openSearch = (): void => void searchRequests.emit('open')
export const closeSearch = (): void => void searchRequests.emit('close')

/** Where the hits of a business search group lead, given by the composition root. */
export const SEARCH_RESULT_PATHS: InjectionKey<ResultPaths> = Symbol('search-result-paths')
