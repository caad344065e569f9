// An attribute schema as form fields: the same conversion for the account forms and the
// designer's preview, so the preview renders exactly what an account form would.
import type { FieldDescription, FieldOption } from '@/core/components/business-form'
import type { AttributeDefinition, AttributeGroup, AttributeSchema } from './types'

export const ATTRIBUTE_PREFIX = 'attribute_'
export const ATTRIBUTE_SECTION = '游戏资料'
const DISABLED = '（已停用）'

export interface AttributeFieldOptions {
  /** Stored values of the account, by definition id; a held value keeps a disabled entry. */
  values?: Record<string, unknown>
  /** The account form's extra conversions (chips, checkbox groups, placeholders, image owner). */
  accountForm?: boolean
  accountId?: string
}

const bySort = <T extends { sortOrder: number }>(list: T[]) =>
  list.map((x, i) => [x, i] as const).sort((a, b) => a[0].sortOrder - b[0].sortOrder || a[1] - b[1]).map(([x]) => x)

function holds(value: unknown, optionId: string): boolean {
  return Array.isArray(value) ? value.includes(optionId) : value === optionId
}

/** The definitions in form order: ungrouped first, then the groups by sortOrder. */
export function orderedDefinitions(schema: AttributeSchema): { definition: AttributeDefinition; group: AttributeGroup | null }[] {
  const groups = bySort(schema.groups)
  const known = new Set(groups.map((g) => g.id))
  const defs = bySort(schema.definitions)
  const out: { definition: AttributeDefinition; group: AttributeGroup | null }[] = []
  for (const d of defs) if (!d.groupId || !known.has(d.groupId)) out.push({ definition: d, group: null })
  for (const g of groups) for (const d of defs) if (d.groupId === g.id) out.push({ definition: d, group: g })
  return out
}

export function attributeFields(schema: AttributeSchema, opts: AttributeFieldOptions = {}): FieldDescription[] {
  const values = opts.values ?? {}
  const fields: FieldDescription[] = []
  for (const { definition: d, group: g } of orderedDefinitions(schema)) {
    const stored = values[d.id]
    const held = stored !== undefined && stored !== null
    const active = d.enabled && (g ? g.enabled : true)
    if (!active && !held) continue
    const options: FieldOption[] = bySort(schema.options.filter((o) => o.attributeId === d.id))
      .filter((o) => o.enabled || holds(stored, o.id))
      .map((o) => ({
        value: o.id,
        label: `${o.category ? `${o.category} / ` : ''}${o.label}${o.enabled ? '' : DISABLED}`,
        disabled: !o.enabled,
      }))
    const r = d.rules ?? {}
    const f: FieldDescription = {
      name: `${ATTRIBUTE_PREFIX}${d.id}`,
      label: `${d.label}${active ? '' : DISABLED}`,
      section: g ? `${ATTRIBUTE_SECTION} / ${g.name}` : ATTRIBUTE_SECTION,
      type: d.controlType,
      optionalValue: true,
      requiredOnIntake: d.requiredOnIntake,
      requiredOnListing: d.requiredOnListing,
      initialValue: held ? stored : undefined,
      step: r.integer ? 1 : 0.01,
    }
    if (!active) f.disabled = true
    const description = [d.helpText, d.unit, d.requiredOnIntake ? '入库必填' : '', d.requiredOnListing ? '上架必填' : '']
      .filter((t) => t && t.trim())
      .join(' · ')
    if (description) f.description = description
    if (d.unit) f.unit = d.unit
    if (r.integer) f.integer = true
    for (const k of ['min', 'max', 'minLength', 'maxLength'] as const) if (r[k] !== undefined) f[k] = r[k]
    if (d.valueType === 'option' || d.valueType === 'option_list') f.options = options
    if (opts.accountForm) {
      if (f.type === 'multi_select') f.type = 'checkbox_group'
      if ((f.type === 'select' || f.type === 'radio') && options.length <= 16) f.chips = true
      if (f.type === 'image') f.accountId = opts.accountId
      else if (!f.options) f.placeholder = `请输入${d.label}`
    }
    fields.push(f)
  }
  return fields
}
