export type FilterItemType = 'input' | 'select' | 'radio' | 'number-range' | 'date-range' | 'cascader'

export type FilterState = Record<string, unknown>

export interface FilterOption {
  value: unknown
  label: string
  disabled?: boolean
}

export interface CascaderNode {
  label: string
  value: unknown
  /** The state key this level writes; a node without one is only a heading. */
  field?: string
  selectable?: boolean
  children?: CascaderNode[]
}

export type OptionsSource<T> = T[] | (() => T[] | Promise<T[]>)

export interface FilterSchemaItem {
  type: FilterItemType
  field?: string
  fields?: string[]
  label?: string
  placeholder?: string | { start?: string; end?: string }
  options?: OptionsSource<FilterOption> | OptionsSource<CascaderNode>
  after?: (options: never[]) => unknown[]
  multiple?: boolean
  fixed?: boolean
  more?: boolean
  clear?: boolean
  event?: 'input' | 'change'
  dependsOn?: string
  months?: number
  min?: number
  max?: number
  validation?: (state: FilterState) => boolean | string
  action?: { label: string; onSelect: () => void }
}

/** The holder's entry for one schema item; it outlives schema rebuilds so loaded options stay. */
export interface FilterItemEntry {
  key: string
  fields: string[]
  label: string
  schema: FilterSchemaItem
  options: FilterOption[] | CascaderNode[]
  loading: boolean
}
