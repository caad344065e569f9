// The attribute designer's working copy: rows for groups and fields (with their options), kept in
// the order they were loaded or made, laid out by sortOrder, and saved one request at a time.
import type {
  AttributeDefinition,
  AttributeGroup,
  AttributeOption,
  AttributeSchema,
  ControlType,
} from '../types'
import { controlTypeInfo, isOptionValueType, valueTypeOf } from '../types'

export interface OptionRow {
  key: string
  data: AttributeOption
  /** JSON of the record as last loaded or saved; absent for one never saved. */
  saved?: string
}

export interface GroupRow {
  kind: 'group'
  key: string
  data: AttributeGroup
  saved?: string
}

export interface FieldRow {
  kind: 'field'
  key: string
  data: AttributeDefinition
  saved?: string
  options: OptionRow[]
}

export type DesignerRow = GroupRow | FieldRow

export const MAX_SORT_ORDER = 1_000_000_000
export const CODE_PATTERN = /^[a-z0-9][\w-]{0,63}$/i

const uuid = (): string => crypto.randomUUID()
const hex = (id: string): string => id.replace(/-/g, '')
const snapshot = (data: unknown): string => JSON.stringify(data)
const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T

export function buildWorkingCopy(schema: AttributeSchema): DesignerRow[] {
  const rows: DesignerRow[] = schema.groups.map((g) => ({ kind: 'group', key: g.id, data: clone(g), saved: snapshot(g) }))
  for (const d of schema.definitions) {
    const options = schema.options
      .filter((o) => o.attributeId === d.id)
      .map((o): OptionRow => ({ key: o.id, data: clone(o), saved: snapshot(o) }))
    rows.push({ kind: 'field', key: d.id, data: clone(d), saved: snapshot(d), options })
  }
  return rows
}

export function isChanged(row: { data: unknown; saved?: string }): boolean {
  return row.saved !== snapshot(row.data)
}

export function isDirty(rows: DesignerRow[]): boolean {
  return rows.some((r) => isChanged(r) || (r.kind === 'field' && r.options.some(isChanged)))
}

export const groupRows = (rows: DesignerRow[]): GroupRow[] => rows.filter((r): r is GroupRow => r.kind === 'group')
export const fieldRows = (rows: DesignerRow[]): FieldRow[] => rows.filter((r): r is FieldRow => r.kind === 'field')

const bySortOrder = <T extends { data: { sortOrder: number } }>(list: T[]): T[] =>
  [...list].sort((a, b) => a.data.sortOrder - b.data.sortOrder)

export interface LayoutSection {
  /** Absent for the ungrouped section, which always comes first. */
  group?: GroupRow
  fields: FieldRow[]
}

/** The order of every entry form: ungrouped fields first, then the groups, each by sortOrder. */
export function layout(rows: DesignerRow[]): LayoutSection[] {
  const fields = fieldRows(rows)
  const of = (groupId: string) => bySortOrder(fields.filter((f) => f.data.groupId === groupId))
  return [{ fields: of('') }, ...bySortOrder(groupRows(rows)).map((g) => ({ group: g, fields: of(g.data.id) }))]
}

function nextSortOrder(list: { data: { sortOrder: number } }[]): number {
  return list.length === 0 ? 0 : Math.max(...list.map((r) => r.data.sortOrder)) + 1
}

export function newGroup(rows: DesignerRow[], name = '新分组'): GroupRow {
  const id = uuid()
  return { kind: 'group', key: id, data: { id, name, sortOrder: nextSortOrder(groupRows(rows)), enabled: true } }
}

export function newField(rows: DesignerRow[], controlType: ControlType, groupId: string): FieldRow {
  const id = uuid()
  const siblings = fieldRows(rows).filter((f) => f.data.groupId === groupId)
  return {
    kind: 'field',
    key: id,
    options: [],
    data: {
      id,
      groupId,
      code: `field_${hex(id)}`,
      label: controlTypeInfo(controlType)?.label ?? '',
      controlType,
      valueType: valueTypeOf(controlType),
      rules: {},
      sortOrder: nextSortOrder(siblings),
      enabled: true,
      requiredOnIntake: false,
      requiredOnListing: false,
      isPublic: false,
      filterable: false,
      unit: '',
      helpText: '',
    },
  }
}

export function newOption(field: FieldRow, label = ''): OptionRow {
  const id = uuid()
  return {
    key: id,
    data: {
      id,
      attributeId: field.data.id,
      code: `option_${hex(id)}`,
      label,
      category: '',
      enabled: true,
      sortOrder: field.options.length,
    },
  }
}

export type Selection = { kind: 'group' | 'field'; key: string } | null

/**
 * Adds a field from the palette: into the selected group, right after the selected field, or at
 * the end of the ungrouped section.
 */
export function addField(rows: DesignerRow[], controlType: ControlType, selection: Selection): FieldRow {
  const selected = selection && rows.find((r) => r.key === selection.key)
  if (selected?.kind === 'field') {
    const field = newField(rows, controlType, selected.data.groupId)
    rows.push(field)
    const siblings = layout(rows).flatMap((s) => s.fields).filter((f) => f.data.groupId === selected.data.groupId)
    const after = siblings[siblings.indexOf(selected) + 1]
    moveField(rows, field.key, selected.data.groupId, after && after !== field ? after.key : null)
    return field
  }
  const groupId = selected?.kind === 'group' ? selected.data.id : ''
  const field = newField(rows, controlType, groupId)
  rows.push(field)
  return field
}

/** Takes the row out, inserts it before `beforeKey` (at the end without one), renumbers 0, 1, 2, ... */
function place<T extends { key: string; data: { sortOrder: number } }>(siblings: T[], moving: T, beforeKey: string | null): void {
  const rest = bySortOrder(siblings.filter((s) => s !== moving))
  const at = beforeKey === null ? -1 : rest.findIndex((s) => s.key === beforeKey)
  rest.splice(at < 0 ? rest.length : at, 0, moving)
  rest.forEach((s, i) => {
    if (s.data.sortOrder !== i) s.data.sortOrder = i
  })
}

export function moveField(rows: DesignerRow[], key: string, groupId: string, beforeKey: string | null): void {
  const field = fieldRows(rows).find((f) => f.key === key)
  if (!field) return
  if (field.data.groupId !== groupId) field.data.groupId = groupId
  place(fieldRows(rows).filter((f) => f.data.groupId === groupId), field, beforeKey)
}

export function moveGroup(rows: DesignerRow[], key: string, beforeKey: string | null): void {
  const group = groupRows(rows).find((g) => g.key === key)
  if (group) place(groupRows(rows), group, beforeKey)
}

export function moveOption(field: FieldRow, key: string, beforeKey: string | null): void {
  const option = field.options.find((o) => o.key === key)
  if (option) place(field.options, option, beforeKey)
}

/** The key to insert before when dropping on `targetKey` from the given side, within sorted siblings. */
export function beforeKeyFor<T extends { key: string; data: { sortOrder: number } }>(
  siblings: T[],
  movingKey: string,
  targetKey: string,
  side: 'before' | 'after',
): string | null {
  if (side === 'before') return targetKey
  const rest = bySortOrder(siblings.filter((s) => s.key !== movingKey))
  const i = rest.findIndex((s) => s.key === targetKey)
  return rest[i + 1]?.key ?? null
}

export interface Box {
  left: number
  top: number
  width: number
  height: number
}

/** Which half of a card the pointer is on: left/right, but top/bottom for cards spanning both columns. */
export function dropSide(box: Box, x: number, y: number, vertical: boolean): 'before' | 'after' {
  return vertical ? (y < box.top + box.height / 2 ? 'before' : 'after') : x < box.left + box.width / 2 ? 'before' : 'after'
}

/** Copies a field with fresh ids and codes, right after the original. */
export function copyField(rows: DesignerRow[], key: string): FieldRow | null {
  const source = fieldRows(rows).find((f) => f.key === key)
  if (!source) return null
  const copy = newField(rows, source.data.controlType, source.data.groupId)
  copy.data = { ...clone(source.data), id: copy.data.id, code: copy.data.code, label: `${source.data.label}副本` }
  copy.options = source.options.map((o, i) => {
    const row = newOption(copy)
    row.data = { ...row.data, label: o.data.label, category: o.data.category, enabled: o.data.enabled, sortOrder: i }
    return row
  })
  rows.push(copy)
  const siblings = layout(rows).flatMap((s) => s.fields).filter((f) => f.data.groupId === source.data.groupId && f !== copy)
  const after = siblings[siblings.indexOf(source) + 1]
  moveField(rows, copy.key, source.data.groupId, after ? after.key : null)
  return copy
}

/** A field with options may only switch between option types. */
export function canSwitchTo(field: FieldRow, type: ControlType): boolean {
  return field.options.length === 0 || isOptionValueType(valueTypeOf(type))
}

export function changeControlType(field: FieldRow, type: ControlType): void {
  const before = field.data.valueType
  const after = valueTypeOf(type)
  field.data.controlType = type
  field.data.valueType = after
  if (before !== after) field.data.rules = {}
  if (after === 'image' || after === 'datetime') field.data.filterable = false
  if (after === 'image') field.data.isPublic = false
}

/** One option per trimmed, non-empty line not yet among the field's labels; returns how many were added. */
export function bulkAddOptions(field: FieldRow, text: string): number {
  const known = new Set(field.options.map((o) => o.data.label.trim()))
  let added = 0
  for (const raw of text.split(/\r?\n/)) {
    const label = raw.trim()
    if (!label || known.has(label)) continue
    known.add(label)
    field.options.push(newOption(field, label))
    added++
  }
  return added
}

const validSortOrder = (n: unknown): boolean => Number.isInteger(n) && (n as number) >= 0 && (n as number) <= MAX_SORT_ORDER

/** The first problem of the working copy in row order, or null. */
export function validate(rows: DesignerRow[]): string | null {
  const groupIds = new Set(groupRows(rows).map((g) => g.data.id))
  const codes = new Set<string>()
  for (const row of rows) {
    if (row.kind === 'group') {
      if (!row.data.name.trim()) return '请填写分组名称'
      if (!validSortOrder(row.data.sortOrder)) return '排序须为 0–1000000000 的整数'
      continue
    }
    const d = row.data
    if (!d.label.trim()) return '请填写字段名称'
    if (!validSortOrder(d.sortOrder)) return '排序须为 0–1000000000 的整数'
    const label = d.label
    if (row.options.length > 0 && !isOptionValueType(valueTypeOf(d.controlType)))
      return `${label}：含有选项，不能改为非选项类型；请新增字段`
    const r = d.rules ?? {}
    if ((r.min !== undefined && r.max !== undefined && r.min > r.max) ||
        (r.minLength !== undefined && r.maxLength !== undefined && r.minLength > r.maxLength))
      return `${label}：最小值不能大于最大值`
    if (!CODE_PATTERN.test(d.code)) return `${label}：字段标识须为 1–64 位字母、数字、下划线或连字符`
    const code = d.code.toLowerCase()
    if (codes.has(code)) return `${label}：字段标识重复`
    codes.add(code)
    if (d.groupId !== '' && !groupIds.has(d.groupId)) return `${label}：归属分组不存在`
    const optionCodes = new Set<string>()
    for (const o of row.options) {
      if (!validSortOrder(o.data.sortOrder)) return `${label}：选项排序须为 0–1000000000 的整数`
      if (!o.data.label.trim()) return `${label}：请填写选项名称`
      if (!CODE_PATTERN.test(o.data.code)) return `${label}：选项标识格式无效`
      const oc = o.data.code.toLowerCase()
      if (optionCodes.has(oc)) return `${label}：选项标识重复`
      optionCodes.add(oc)
    }
  }
  return null
}

/** The service calls a save makes; each answers the stored record. */
export interface SaveCalls {
  createGroup(body: Omit<AttributeGroup, 'id'>): Promise<{ id: string }>
  updateGroup(id: string, body: Omit<AttributeGroup, 'id'>): Promise<{ id: string }>
  createDefinition(body: Omit<AttributeDefinition, 'id'>): Promise<{ id: string }>
  updateDefinition(id: string, body: Omit<AttributeDefinition, 'id'>): Promise<{ id: string }>
  createOption(body: Omit<AttributeOption, 'id'>): Promise<{ id: string }>
  updateOption(id: string, body: Omit<AttributeOption, 'id'>): Promise<{ id: string }>
}

function withoutId<T extends { id: string }>(data: T): Omit<T, 'id'> {
  const { id: _id, ...rest } = data
  return rest
}

async function send<T extends { id: string }>(
  row: { data: T; saved?: string },
  create: (b: Omit<T, 'id'>) => Promise<{ id: string }>,
  update: (id: string, b: Omit<T, 'id'>) => Promise<{ id: string }>,
): Promise<void> {
  const body = withoutId(row.data)
  const answer = row.saved === undefined ? await create(body) : await update(row.data.id, body)
  if (answer && typeof answer.id === 'string' && answer.id !== '') row.data.id = answer.id
  row.saved = snapshot(row.data)
}

/**
 * Saves what is changed, strictly one request at a time: groups first (a new group's service id
 * carried into its fields), then each field followed by its options. Stops at the first failure
 * and rethrows it; rows saved before it keep their ids and snapshots, so the next save sends only
 * what is still changed.
 */
export async function saveWorkingCopy(rows: DesignerRow[], calls: SaveCalls): Promise<void> {
  for (const g of groupRows(rows)) {
    if (!isChanged(g)) continue
    const oldId = g.data.id
    await send(g, calls.createGroup, calls.updateGroup)
    if (g.data.id !== oldId) for (const f of fieldRows(rows)) if (f.data.groupId === oldId) f.data.groupId = g.data.id
  }
  for (const f of fieldRows(rows)) {
    f.data.valueType = valueTypeOf(f.data.controlType)
    if (isChanged(f)) await send(f, calls.createDefinition, calls.updateDefinition)
    for (const o of f.options) {
      if (o.data.attributeId !== f.data.id) o.data.attributeId = f.data.id
      if (isChanged(o)) await send(o, calls.createOption, calls.updateOption)
    }
  }
}

/** A group can't be deleted while a saved field has an unsaved move into or out of it. */
export function groupDeleteBlocked(rows: DesignerRow[], group: GroupRow): boolean {
  return fieldRows(rows).some((f) => {
    if (f.saved === undefined) return false
    const was = (JSON.parse(f.saved) as AttributeDefinition).groupId
    return was !== f.data.groupId && (was === group.data.id || f.data.groupId === group.data.id)
  })
}

/** Removes a group with the fields in it, or a field. */
export function removeRow(rows: DesignerRow[], key: string): void {
  const row = rows.find((r) => r.key === key)
  if (!row) return
  const gone = new Set([row])
  if (row.kind === 'group') for (const f of fieldRows(rows)) if (f.data.groupId === row.data.id) gone.add(f)
  for (let i = rows.length - 1; i >= 0; i--) if (gone.has(rows[i]!)) rows.splice(i, 1)
}

/** The working copy as a schema, the way the service would answer it. */
export function toSchema(rows: DesignerRow[]): AttributeSchema {
  const fields = fieldRows(rows)
  return {
    groups: groupRows(rows).map((g) => clone(g.data)),
    definitions: fields.map((f) => ({ ...clone(f.data), valueType: valueTypeOf(f.data.controlType) })),
    options: fields.flatMap((f) => f.options.map((o) => ({ ...clone(o.data), attributeId: f.data.id }))),
  }
}
