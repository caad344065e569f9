// Service calls of the catalogue: games and their attribute schemas, servers and account types,
// the platforms' values, and the tenant's business dictionary.
import { api, invalidResponse, readItems, readListPage, type ListPage, type RequestOptions } from '@/core/api'
import type {
  AccountType,
  AttributeDefinition,
  AttributeGroup,
  AttributeOption,
  AttributeSchema,
  DictionaryItem,
  DictionaryType,
  Game,
  GameInput,
  GameServer,
  GameServerInput,
  PlatformValueSet,
} from './types'
import type {
  ConfigPlatform,
  GameConfigDetail,
  GameConfigOverview,
  PanzhiMatch,
  PlatformCatalogueMeta,
  PlatformGame,
  PlatformGameList,
  PlatformGameStatus,
} from './types'

/** Every id goes into a path percent-encoded, whoever chose it. */
const seg = (id: string) => encodeURIComponent(id)
const gamePath = (gameId: string) => `/games/${seg(gameId)}`

export async function listGamesApi(options: RequestOptions = {}): Promise<Game[]> {
  return readItems<Game>(await api.get('/games', options))
}

export function createGameApi(game: GameInput, options: RequestOptions = {}): Promise<Game> {
  return api.post<Game>('/games', game, options)
}

export function updateGameApi(id: string, changes: Partial<GameInput>, options: RequestOptions = {}): Promise<Game> {
  return api.patch<Game>(gamePath(id), changes, options)
}

/** Replaces the game's account types with the complete list, in shown order. */
export function updateGameAccountTypesApi(
  id: string,
  accountTypes: AccountType[],
  options: RequestOptions = {},
): Promise<Game> {
  return api.patch<Game>(gamePath(id), { accountTypes }, options)
}

export async function getAttributeSchemaApi(gameId: string, options: RequestOptions = {}): Promise<AttributeSchema> {
  const data = await api.get<unknown>(`${gamePath(gameId)}/attribute-form`, options)
  const d = data as Partial<AttributeSchema> | null
  if (!d || !Array.isArray(d.groups) || !Array.isArray(d.definitions) || !Array.isArray(d.options)) {
    throw invalidResponse('属性配置数据格式无效')
  }
  return { groups: d.groups, definitions: d.definitions, options: d.options }
}

export function createAttributeGroupApi(
  gameId: string,
  group: Omit<AttributeGroup, 'id'>,
  options: RequestOptions = {},
): Promise<AttributeGroup> {
  return api.post<AttributeGroup>(`${gamePath(gameId)}/attribute-groups`, group, options)
}

export function updateAttributeGroupApi(
  gameId: string,
  id: string,
  group: Omit<AttributeGroup, 'id'>,
  options: RequestOptions = {},
): Promise<AttributeGroup> {
  return api.patch<AttributeGroup>(`${gamePath(gameId)}/attribute-groups/${seg(id)}`, group, options)
}

/** Deletes the group with all its definitions and options. */
export function deleteAttributeGroupApi(gameId: string, id: string, options: RequestOptions = {}): Promise<unknown> {
  return api.delete(`${gamePath(gameId)}/attribute-groups/${seg(id)}`, options)
}

export function createAttributeDefinitionApi(
  gameId: string,
  definition: Omit<AttributeDefinition, 'id'>,
  options: RequestOptions = {},
): Promise<AttributeDefinition> {
  return api.post<AttributeDefinition>(`${gamePath(gameId)}/attribute-definitions`, definition, options)
}

export function updateAttributeDefinitionApi(
  gameId: string,
  id: string,
  definition: Omit<AttributeDefinition, 'id'>,
  options: RequestOptions = {},
): Promise<AttributeDefinition> {
  return api.patch<AttributeDefinition>(`${gamePath(gameId)}/attribute-definitions/${seg(id)}`, definition, options)
}

/** The service refuses a definition that accounts use. */
export function deleteAttributeDefinitionApi(gameId: string, id: string, options: RequestOptions = {}): Promise<unknown> {
  return api.delete(`${gamePath(gameId)}/attribute-definitions/${seg(id)}`, options)
}

export function createAttributeOptionApi(
  gameId: string,
  option: Omit<AttributeOption, 'id'>,
  options: RequestOptions = {},
): Promise<AttributeOption> {
  return api.post<AttributeOption>(`${gamePath(gameId)}/attribute-options`, option, options)
}

export function updateAttributeOptionApi(
  gameId: string,
  id: string,
  option: Omit<AttributeOption, 'id'>,
  options: RequestOptions = {},
): Promise<AttributeOption> {
  return api.patch<AttributeOption>(`${gamePath(gameId)}/attribute-options/${seg(id)}`, option, options)
}

export async function listGameServersApi(options: RequestOptions = {}): Promise<GameServer[]> {
  return readItems<GameServer>(await api.get('/game-servers', options))
}

export function createGameServerApi(server: GameServerInput, options: RequestOptions = {}): Promise<GameServer> {
  return api.post<GameServer>('/game-servers', { ...server, selectable: true }, options)
}

export function updateGameServerApi(
  id: string,
  server: Partial<GameServerInput>,
  options: RequestOptions = {},
): Promise<GameServer> {
  return api.patch<GameServer>(`/game-servers/${seg(id)}`, server, options)
}

export function deleteGameServerApi(id: string, options: RequestOptions = {}): Promise<unknown> {
  return api.delete(`/game-servers/${seg(id)}`, options)
}

export async function listPlatformValuesApi(gameId: string, options: RequestOptions = {}): Promise<PlatformValueSet[]> {
  const answer = await api.get('/game-servers/platform-values', { ...options, params: { ...options.params, gameId } })
  return readItems<PlatformValueSet>(answer)
}

export async function listDictionaryItemsApi(
  query: { type: DictionaryType; page: number; pageSize: number },
  options: RequestOptions = {},
): Promise<ListPage<DictionaryItem>> {
  const answer = await api.get('/dictionary-items', { ...options, params: { ...options.params, ...query } })
  return readListPage<DictionaryItem>(answer)
}

export function createDictionaryItemApi(item: DictionaryItem, options: RequestOptions = {}): Promise<DictionaryItem> {
  const { id, label, enabled, type } = item
  return api.post<DictionaryItem>('/dictionary-items', { id, label, enabled, type }, options)
}

export function updateDictionaryItemApi(
  item: Pick<DictionaryItem, 'id' | 'label' | 'enabled'>,
  options: RequestOptions = {},
): Promise<DictionaryItem> {
  const { id, label, enabled } = item
  return api.patch<DictionaryItem>(`/dictionary-items/${seg(id)}`, { id, label, enabled }, options)
}

/** The service keeps the item for the records that link to it. */
export function deleteDictionaryItemApi(id: string, options: RequestOptions = {}): Promise<unknown> {
  return api.delete(`/dictionary-items/${seg(id)}`, options)
}

// ---- the trading platforms' game catalogue ----

export interface PlatformGameQuery {
  keyword?: string
  status?: PlatformGameStatus
  opened?: '1'
  batchImport?: '1'
  page?: number
  pageSize?: number
}

export async function listPlatformGamesApi(query: PlatformGameQuery, options: RequestOptions = {}): Promise<PlatformGameList> {
  const params: Record<string, string | number> = {}
  for (const [k, v] of Object.entries(query)) if (v !== undefined && v !== '') params[k] = v
  const page = readListPage<PlatformGame>(await api.get('/saas/platform-games', { ...options, params }))
  return { ...page, syncing: page.syncing === true } as PlatformGameList
}

export function syncPlatformGamesApi(options: RequestOptions = {}): Promise<PlatformCatalogueMeta & { queued: boolean }> {
  return api.post('/saas/platform-games/actions/sync', {}, options)
}

export function listPanzhiMatchesApi(id: string, options: RequestOptions = {}): Promise<{ items: PanzhiMatch[]; ready: boolean }> {
  return api.get(`/saas/platform-games/${seg(id)}/panzhi-matches`, options)
}

export function enablePlatformGameApi(id: string, panzhiGameId: string, options: RequestOptions = {}): Promise<PlatformGame> {
  return api.post<PlatformGame>(`/saas/platform-games/${seg(id)}/actions/enable`, { panzhiGameId }, options)
}

export function setPlatformGamePanzhiApi(id: string, panzhiGameId: string, options: RequestOptions = {}): Promise<PlatformGame> {
  return api.post<PlatformGame>(`/saas/platform-games/${seg(id)}/actions/panzhi`, { panzhiGameId }, options)
}

export function adaptPlatformGameApi(id: string, options: RequestOptions = {}): Promise<PlatformGame> {
  return api.post<PlatformGame>(`/saas/platform-games/${seg(id)}/actions/adapt`, {}, options)
}

export function listGameConfigsApi(options: RequestOptions = {}): Promise<GameConfigOverview> {
  return api.get<GameConfigOverview>('/saas/game-configs', options)
}

export function syncGameConfigsApi(options: RequestOptions = {}): Promise<GameConfigOverview> {
  return api.post<GameConfigOverview>('/saas/game-configs/actions/sync', {}, options)
}

const configPath = (gameId: string, platform: ConfigPlatform) => `/saas/game-configs/${seg(gameId)}/${seg(platform)}`

export function getGameConfigApi(gameId: string, platform: ConfigPlatform, options: RequestOptions = {}): Promise<GameConfigDetail> {
  return api.get<GameConfigDetail>(configPath(gameId, platform), options)
}

export function applyGameConfigChangesApi(
  gameId: string,
  platform: ConfigPlatform,
  ids: string[],
  options: RequestOptions = {},
): Promise<GameConfigDetail> {
  return api.post<GameConfigDetail>(`${configPath(gameId, platform)}/actions/apply`, { ids }, options)
}

export function ignoreGameConfigChangesApi(
  gameId: string,
  platform: ConfigPlatform,
  ids: string[],
  options: RequestOptions = {},
): Promise<GameConfigDetail> {
  return api.post<GameConfigDetail>(`${configPath(gameId, platform)}/actions/ignore`, { ids }, options)
}
