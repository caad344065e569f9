// The inventory list on the list-page composable: its tabs and per-user keys, the filters the
// address may carry, the filter bar built from the reference lists, and the table's request.
// The screen provides it once; its parts (filters, table, batch, views) take it from there.
import { computed, inject, provide, reactive, ref, shallowRef, watch, type InjectionKey } from 'vue'
import { useCatalogStore } from '@/core/reference-lists'
import type { CatalogRecord } from '@/core/reference-lists'
import type { FilterOption } from '@/core/components'
import { useIdentityStore } from '@/core/identity'
import { useListPage } from '@/core/list'
import { getAttributeSchemaApi } from '@/catalogue/api'
import type { AttributeSchema, DictionaryType } from '@/catalogue/types'
import { listGameAccountsApi } from '../api'
import type { AccountListAnswer, GameAccount, Platform } from '../types'
import { offeredColumnKeys } from './columns'
import {
  adoptFromQuery,
  columnsStorageKey,
  filtersStorageKey,
  normaliseFilters,
  tabInfo,
  visibleTabs,
  TABS,
  type TabKey,
} from './filters'
import { afterGameChange, buildSchema } from './schema'
import { useBatchActions } from './batch-actions'
import { useCommandChips } from './command-chips'
import { useCovers } from './covers'
import { useRowActions } from './row-actions'
import { useSavedViews } from './saved-views'

export function useInventoryPage() {
  const identity = useIdentityStore()
  const catalog = useCatalogStore()
  const can = (key: string) => identity.can(key)
  const mayViewCost = computed(() => can('account.cost'))
  const tabs = computed(() => visibleTabs(can))
  const subject = computed(() => ({
    workspace: identity.kind,
    tenantId: identity.identity.tenantId,
    userId: identity.identity.userId,
    actorId: identity.identity.actorId,
    username: identity.identity.username,
  }))

  // ---- reference lists ----
  const platforms = shallowRef<Platform[]>([])
  const attributes = shallowRef<AttributeSchema | null>(null)
  const games = computed(() => catalog.list('games'))
  const servers = computed(() => catalog.list('game-servers'))
  const dictionary = computed(() => catalog.list('dictionary-items'))
  const dictOptions = (type: string): FilterOption[] =>
    dictionary.value
      .filter((d: CatalogRecord) => d.type === type && d.enabled !== false && !d.deleted)
      .map((d) => ({ value: String(d.id), label: catalog.name('dictionary-items', d.id) }))

  // the dictionary selects open the dictionary manager on their own type; closing it reloads the catalogue
  const dictionaryManager = reactive<{ open: boolean; type: DictionaryType }>({ open: false, type: 'recovery_channel' })
  function manageDictionary(type: DictionaryType): void {
    dictionaryManager.type = type
    dictionaryManager.open = true
  }

  // "more" fields join the bar while expanded; otherwise they wait in the filter sheet
  const showMore = ref(false)
  const fullSchemaFor = (gameId: string | undefined) =>
    buildSchema({
      can,
      isAdmin: identity.identity.isAdmin,
      self: identity.identity.actorId || identity.identity.username,
      games: games.value,
      servers: servers.value,
      employees: catalog.list('employees'),
      dictionary: dictionary.value,
      platforms: platforms.value,
      gameId,
      attributes: attributes.value,
      onManageDictionary: manageDictionary,
    })

  const list = useListPage<TabKey, GameAccount, AccountListAnswer>({
    path: '/accounts',
    tabs: TABS.map((t) => t.key),
    visibleTabs: () => tabs.value.map((t) => t.key),
    defaultTab: 'manage',
    storageKeys: {
      filters: (t) => filtersStorageKey(subject.value, t),
      hidden: (t) => columnsStorageKey(subject.value, t),
    },
    adopt: adoptFromQuery,
    normalise: normaliseFilters,
    load: (params) => listGameAccountsApi(params),
    filterBar: {
      schema: (f) => {
        const full = fullSchemaFor(f.gameId)
        return showMore.value ? full.map((i) => (i.more ? { ...i, more: false } : i)) : full
      },
      toFilters: (next, previous) => afterGameChange(previous, next),
    },
    rowKey: (r) => r.id,
  })
  const { tab, filters } = list

  let schemaRequest = 0
  watch(
    () => filters.value.gameId,
    async (gameId) => {
      const n = ++schemaRequest
      attributes.value = null
      if (!gameId) return
      try {
        const schema = await getAttributeSchemaApi(gameId)
        if (n === schemaRequest) attributes.value = schema
      } catch {
        // the attribute filters stay absent
      }
    },
    { immediate: true },
  )

  const info = computed(() => tabInfo(tab.value))
  const tableTab = computed(() => tab.value === 'manage' || tab.value === 'recovery')
  const offeredColumns = computed(() => offeredColumnKeys(tab.value, mayViewCost.value))
  const visibleColumns = computed(() => offeredColumns.value.filter((k) => !list.hidden.value.has(k)))
  const mayEdit = (row: GameAccount, key = 'account.edit') => identity.canEdit(row, key)

  return {
    ...list,
    identity,
    catalog,
    can,
    mayViewCost,
    mayEdit,
    tabs,
    info,
    tableTab,
    offeredColumns,
    visibleColumns,
    platforms,
    games,
    servers,
    dictOptions,
    dictionaryManager,
    showMore,
    fullSchema: computed(() => fullSchemaFor(filters.value.gameId)),
  }
}

export type InventoryPage = ReturnType<typeof useInventoryPage>

/** The page with the parts its pieces share: the command box, saved views, row and batch actions. */
function useInventoryScreen() {
  const page = useInventoryPage()
  const command = useCommandChips(page)
  return {
    ...page,
    command,
    views: useSavedViews(page, command.chips),
    actions: useRowActions(page),
    // kept with the screen, so a table shown again after the order tabs does not fetch them again
    covers: useCovers(),
    batch: useBatchActions(page),
  }
}

export type InventoryScreen = ReturnType<typeof useInventoryScreen>

const INVENTORY_PAGE: InjectionKey<InventoryScreen> = Symbol('inventory-page')

export function provideInventoryPage(): InventoryScreen {
  const page = useInventoryScreen()
  provide(INVENTORY_PAGE, page)
  return page
}

/** For the parts of the screen: the page their screen provided. */
export function injectInventoryPage(): InventoryScreen {
  const page = inject(INVENTORY_PAGE, null)
  if (!page) throw new Error('the inventory page is provided by AccountsView')
  return page
}
