import { describe, expect, it } from 'vitest'
import { attributeFields } from './schema-fields'
import type { AttributeDefinition, AttributeSchema } from './types'

const def = (o: Partial<AttributeDefinition> & Pick<AttributeDefinition, 'id'>): AttributeDefinition => ({
  groupId: '', code: o.id, label: o.id, controlType: 'text', valueType: 'string', rules: {}, sortOrder: 0, enabled: true,
  requiredOnIntake: false, requiredOnListing: false, isPublic: false, filterable: false, unit: '', helpText: '', ...o,
})

const schema: AttributeSchema = {
  groups: [
    { id: 'g2', name: '安全', sortOrder: 5, enabled: true },
    { id: 'g1', name: '资产', sortOrder: 1, enabled: true },
    { id: 'g3', name: '旧分组', sortOrder: 9, enabled: false },
  ],
  definitions: [
    def({ id: 'rank', label: '段位', groupId: 'g1', controlType: 'select', valueType: 'option', sortOrder: 1, requiredOnListing: true }),
    def({ id: 'level', label: '等级', controlType: 'number', valueType: 'number', rules: { integer: true, min: 1, max: 60 },
          requiredOnIntake: true, unit: '级', helpText: '游戏内等级' }),
    def({ id: 'coins', label: '哈夫币', groupId: 'g1', controlType: 'number', valueType: 'number', sortOrder: 0 }),
    def({ id: 'skins', label: '外观', groupId: 'g2', controlType: 'multi_select', valueType: 'option_list' }),
    def({ id: 'old', label: '旧字段', groupId: 'g3' }),
    def({ id: 'off', label: '停用字段', groupId: 'g1', enabled: false, sortOrder: 2 }),
  ],
  options: [
    { id: 'o2', attributeId: 'rank', code: 'b', label: '钻石', category: '烽火地带', enabled: true, sortOrder: 1 },
    { id: 'o1', attributeId: 'rank', code: 'a', label: '黄金', category: '', enabled: true, sortOrder: 0 },
    { id: 'o3', attributeId: 'rank', code: 'c', label: '青铜', category: '', enabled: false, sortOrder: 2 },
    { id: 's1', attributeId: 'skins', code: 's1', label: '红狼', category: '干员', enabled: true, sortOrder: 0 },
  ],
}

describe('attribute fields of a schema', () => {
  it('orders ungrouped fields first, then the enabled groups by sortOrder', () => {
    const fields = attributeFields(schema)
    expect(fields.map((f) => [f.name, f.section])).toEqual([
      ['attribute_level', '游戏资料'],
      ['attribute_coins', '游戏资料 / 资产'],
      ['attribute_rank', '游戏资料 / 资产'],
      ['attribute_skins', '游戏资料 / 安全'],
    ])
    const level = fields[0]!
    expect(level).toMatchObject({
      type: 'number', optionalValue: true, integer: true, min: 1, max: 60, step: 1, unit: '级',
      requiredOnIntake: true, description: '游戏内等级 · 级 · 入库必填',
    })
    expect(fields[1]!.step).toBe(0.01)
    // Disabled options are left out unless held; labels carry the category.
    expect(fields[2]!.options).toEqual([
      { value: 'o1', label: '黄金', disabled: false },
      { value: 'o2', label: '烽火地带 / 钻石', disabled: false },
    ])
  })

  it('keeps disabled entries that the account holds, disabled and marked', () => {
    const fields = attributeFields(schema, { values: { old: '旧值', off: 'x', rank: 'o3' } })
    const byName = Object.fromEntries(fields.map((f) => [f.name, f]))
    expect(byName.attribute_old).toMatchObject({ label: '旧字段（已停用）', disabled: true, initialValue: '旧值' })
    expect(byName.attribute_off).toMatchObject({ label: '停用字段（已停用）', disabled: true })
    expect(byName.attribute_rank!.options!.at(-1)).toEqual({ value: 'o3', label: '青铜（已停用）', disabled: true })
    expect(byName.attribute_rank!.initialValue).toBe('o3')
  })

  it('turns choices into chips and checkbox groups in the account form', () => {
    const fields = attributeFields(schema, { accountForm: true, accountId: 'acc-1' })
    const byName = Object.fromEntries(fields.map((f) => [f.name, f]))
    expect(byName.attribute_rank).toMatchObject({ type: 'select', chips: true })
    expect(byName.attribute_skins!.type).toBe('checkbox_group')
    expect(byName.attribute_coins!.placeholder).toBe('请输入哈夫币')
    expect(byName.attribute_rank!.placeholder).toBeUndefined()
    const many = { ...schema, options: Array.from({ length: 17 }, (_, i) => ({
      id: `m${i}`, attributeId: 'rank', code: `m${i}`, label: `${i}`, category: '', enabled: true, sortOrder: i,
    })) }
    expect(attributeFields(many, { accountForm: true }).find((f) => f.name === 'attribute_rank')!.chips).toBeUndefined()
  })
})
