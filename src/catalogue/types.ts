// Records of the game catalogue and the business dictionary, as the service sends them.

export type ControlType =
  | 'text'
  | 'textarea'
  | 'number'
  | 'datetime'
  | 'image'
  | 'select'
  | 'multi_select'
  | 'radio'
  | 'switch'
  | 'checkbox'
  | 'checkbox_group'

export type ValueType = 'string' | 'number' | 'boolean' | 'option' | 'option_list' | 'datetime' | 'image'

export interface ControlTypeInfo {
  type: ControlType
  label: string
  valueType: ValueType
  /** The palette group that offers it; none for types kept only for schemas that already use them. */
  palette: 'input' | 'choice' | null
}

export const CONTROL_TYPES: readonly ControlTypeInfo[] = [
  { type: 'text', label: '文本', valueType: 'string', palette: 'input' },
  { type: 'textarea', label: '长文本', valueType: 'string', palette: 'input' },
  { type: 'number', label: '数字', valueType: 'number', palette: 'input' },
  { type: 'datetime', label: '日期时间', valueType: 'datetime', palette: 'input' },
  { type: 'image', label: '图片', valueType: 'image', palette: 'input' },
  { type: 'select', label: '单选下拉', valueType: 'option', palette: 'choice' },
  { type: 'multi_select', label: '多选下拉', valueType: 'option_list', palette: 'choice' },
  { type: 'radio', label: '单选按钮', valueType: 'option', palette: 'choice' },
  { type: 'switch', label: '开关', valueType: 'boolean', palette: 'choice' },
  { type: 'checkbox', label: '复选框', valueType: 'boolean', palette: null },
  { type: 'checkbox_group', label: '多选框组', valueType: 'option_list', palette: null },
]

export function controlTypeInfo(type: ControlType): ControlTypeInfo | undefined {
  return CONTROL_TYPES.find((c) => c.type === type)
}

export function valueTypeOf(type: ControlType): ValueType {
  return controlTypeInfo(type)?.valueType ?? 'string'
}

export function isOptionValueType(v: ValueType): boolean {
  return v === 'option' || v === 'option_list'
}

export interface FieldSetting {
  required: boolean
  visible: boolean
}

export interface AccountType {
  /** 1 to 16 upper-case letters or digits; empty asks the service to generate one. */
  code: string
  name: string
  enabled: boolean
  sortOrder: number
  /** Platform id → supported; absent means supported. */
  platforms: Record<string, boolean>
}

export interface Game {
  id: string
  name: string
  code: string
  vendor: string
  enabled: boolean
  /** The stored image's address, a data: URL of a newly chosen image, or "" for none. */
  iconUrl: string
  coverUrl: string
  fieldSettings: Record<string, FieldSetting>
  accountTypes: AccountType[]
  /** Enabled from a trading platform's catalogue and not yet adapted: closed for intake and listing. */
  awaitingAdaptation?: boolean
}

export type GameInput = Omit<Game, 'id' | 'awaitingAdaptation'>

export interface AttributeRules {
  minLength?: number
  maxLength?: number
  min?: number
  max?: number
  integer?: true
}

export interface AttributeGroup {
  id: string
  name: string
  sortOrder: number
  enabled: boolean
}

export interface AttributeDefinition {
  id: string
  /** "" for an ungrouped field. */
  groupId: string
  code: string
  label: string
  controlType: ControlType
  valueType: ValueType
  rules: AttributeRules
  sortOrder: number
  enabled: boolean
  requiredOnIntake: boolean
  requiredOnListing: boolean
  isPublic: boolean
  filterable: boolean
  unit: string
  helpText: string
}

export interface AttributeOption {
  id: string
  attributeId: string
  code: string
  label: string
  category: string
  enabled: boolean
  sortOrder: number
}

export interface AttributeSchema {
  groups: AttributeGroup[]
  definitions: AttributeDefinition[]
  options: AttributeOption[]
}

export interface GameServer {
  id: string
  gameId: string
  /** "" for a region; a region's id for a server under it. */
  parentId: string
  name: string
  code: string
  enabled: boolean
  selectable: boolean
  sortOrder: number
  platforms: Record<string, boolean>
}

export type GameServerInput = Omit<GameServer, 'id' | 'sortOrder' | 'platforms'> &
  Partial<Pick<GameServer, 'sortOrder' | 'platforms'>>

export interface PlatformValue {
  key: string
  label: string
  value: string
}

export interface PlatformValueSet {
  platform: string
  platformName: string
  /** "" for the platform as a whole, else a publishing method. */
  method: '' | 'import' | 'single'
  /** Account-type code → values. */
  accountTypes: Record<string, PlatformValue[]>
  /** Server id → values. */
  servers: Record<string, PlatformValue[]>
}

export type DictionaryType =
  | 'recovery_channel'
  | 'distribution_tag'
  | 'guarantee'
  | 'sales_type'
  | 'account_tag'
  | 'after_sale_reason'
  | 'sale_cancel_reason'

export const DICTIONARY_TYPES: readonly { type: DictionaryType; label: string }[] = [
  { type: 'recovery_channel', label: '收号渠道' },
  { type: 'distribution_tag', label: '分发标签' },
  { type: 'guarantee', label: '包赔配置' },
  { type: 'sales_type', label: '销售类型' },
  { type: 'account_tag', label: '账号标签' },
  { type: 'after_sale_reason', label: '售后原因' },
  { type: 'sale_cancel_reason', label: '取消出售原因' },
]

export interface DictionaryItem {
  /** Chosen by the user: letters, digits, "_" and "-"; fixed after creation. */
  id: string
  type: DictionaryType
  label: string
  enabled: boolean
  /** Only in lists asked with includeDeleted: kept for the records that link to it. */
  deleted?: boolean
}

/** Letters, digits, "_" and "-", at most 64: the ids the service accepts for dictionary items. */
export const DICTIONARY_ID_PATTERN = /^[A-Za-z0-9_-]{1,64}$/

// The reference lists of games and servers hold these records.
declare module '@/core/reference-lists/store' {
  interface ReferenceListRecords {
    games: Game
    'game-servers': GameServer
  }
}

// ---- the trading platforms' game catalogue ----

export type PlatformGameStatus = 'disabled' | 'enabled' | 'adapted'

export interface PlatformGameReadiness {
  accountTypes: number
  servers: number
  attributes: number
  /** "{platform}:{method}": platform pangxie or panzhi, method import or another (publishing). */
  configs: string[]
}

export interface PlatformGame {
  id: string
  name: string
  iconUrl: string
  platformGameId: string
  opened: boolean
  batchImport: boolean | null
  templateUrl: string
  templateUpdatedAt: string
  panzhiGameId: string
  panzhiGameName: string
  status: PlatformGameStatus
  gameId: string
  gameName: string
  readiness?: PlatformGameReadiness
  error: string
}

export interface PlatformCatalogueMeta {
  syncing: boolean
  counts?: { enabled: number; adapted: number }
  sync?: { pangxie?: { checkedAt?: string | null; count?: number; opened?: number; error?: string; warning?: string } }
}

export interface PlatformGameList extends PlatformCatalogueMeta {
  items: PlatformGame[]
  total: number
}

export interface PanzhiMatch {
  id: string
  name: string
  exact: boolean
}

export type ConfigPlatform = 'pangxie' | 'panzhi'

export interface ConfigPlatformEntry {
  capturedAt: string | null
  fields: number
  servers: number
  shots: number
  error: string
  pending: number
}

export interface GameConfigItem {
  gameId: string
  gameName: string
  platforms: Partial<Record<ConfigPlatform, ConfigPlatformEntry>>
}

export interface GameConfigOverview {
  items: GameConfigItem[]
  syncing: boolean
  queued?: boolean
  sync?: { checkedAt?: string | null; games?: number; failed?: number; error?: string }
}

export type SnapshotControl = 'image' | 'input' | 'multi' | 'single' | 'text'

export interface SnapshotField {
  key: string
  label: string
  required: boolean
  control: SnapshotControl | string
  options: { text: string }[]
  modes: string[]
}

export interface SnapshotServer {
  id: string
  label: string
  path: string[]
}

export interface ConfigSnapshot {
  fields: SnapshotField[]
  servers: SnapshotServer[]
  shots: { text: string }[]
  combos: number
  truncated: boolean
  errors: string[]
}

export type ConfigChangeStatus = 'pending' | 'auto' | 'applied' | 'ignored'

export interface ConfigChange {
  id: string
  kind: string
  status: ConfigChangeStatus
  fieldKey: string
  fieldLabel: string
  before: string
  after: string
  result: string
  detectedAt: string | null
  resolvedAt: string | null
}

export interface GameConfigDetail {
  gameName: string
  state: {
    capturedAt: string | null
    platformGameId: string
    error: string
    snapshot: ConfigSnapshot | null
    changes: ConfigChange[]
  }
}
