// An attribute schema as the generic form's field descriptions: ungrouped fields first, then the
// enabled groups, each by sortOrder; disabled fields and options are left out of new entries.
import type { FieldDescription, FieldType } from '@/core/components/business-form'
import type { AttributeOption, AttributeSchema } from '../types'
import { valueTypeOf } from '../types'

export function optionText(o: Pick<AttributeOption, 'label' | 'category'>): string {
  return o.category ? `${o.category} / ${o.label}` : o.label
}

const order = <T extends { sortOrder: number; id: string }>(list: T[]): T[] =>
  [...list].sort((a, b) => a.sortOrder - b.sortOrder || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))

export function schemaFields(schema: AttributeSchema): FieldDescription[] {
  const groups = order(schema.groups.filter((g) => g.enabled))
  const sections: { groupId: string; title?: string }[] = [{ groupId: '' }, ...groups.map((g) => ({ groupId: g.id, title: g.name }))]
  const out: FieldDescription[] = []
  for (const s of sections) {
    for (const d of order(schema.definitions.filter((d) => d.enabled && d.groupId === s.groupId))) {
      const valueType = valueTypeOf(d.controlType)
      const field: FieldDescription = {
        name: d.id,
        label: d.label,
        type: d.controlType as FieldType,
        requiredOnIntake: d.requiredOnIntake,
        requiredOnListing: d.requiredOnListing,
        section: s.title,
        description: d.helpText || undefined,
        unit: d.unit || undefined,
        wide: d.controlType === 'textarea' || undefined,
      }
      if (valueType === 'option' || valueType === 'option_list') {
        field.options = order(schema.options.filter((o) => o.attributeId === d.id && o.enabled)).map((o) => ({
          value: o.id,
          label: optionText(o),
        }))
      }
      if (valueType === 'string') {
        if (d.rules.minLength !== undefined) field.minLength = d.rules.minLength
        if (d.rules.maxLength !== undefined) field.maxLength = d.rules.maxLength
      }
      if (valueType === 'number') {
        if (d.rules.min !== undefined) field.min = d.rules.min
        if (d.rules.max !== undefined) field.max = d.rules.max
        if (d.rules.integer) field.integer = true
      }
      out.push(field)
    }
  }
  return out
}
