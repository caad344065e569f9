import { describe, expect, it } from 'vitest'
import type { AttributeDefinition, AttributeSchema } from '../types'
import {
  addField,
  beforeKeyFor,
  bulkAddOptions,
  buildWorkingCopy,
  changeControlType,
  copyField,
  dropSide,
  fieldRows,
  groupDeleteBlocked,
  groupRows,
  isDirty,
  layout,
  moveField,
  moveGroup,
  newGroup,
  newOption,
  saveWorkingCopy,
  validate,
  type DesignerRow,
  type FieldRow,
  type SaveCalls,
} from './working-copy'

function def(id: string, groupId: string, sortOrder: number, extra: Partial<AttributeDefinition> = {}): AttributeDefinition {
  return {
    id, groupId, code: `c_${id}`, label: `L${id}`, controlType: 'text', valueType: 'string', rules: {}, sortOrder,
    enabled: true, requiredOnIntake: false, requiredOnListing: false, isPublic: false, filterable: false, unit: '', helpText: '',
    ...extra,
  }
}

const schema = (): AttributeSchema => ({
  groups: [
    { id: 'g1', name: '基础', sortOrder: 0, enabled: true },
    { id: 'g2', name: '皮肤', sortOrder: 1, enabled: true },
  ],
  definitions: [def('d1', 'g1', 0), def('d2', 'g1', 1), def('d3', 'g2', 0, { controlType: 'select', valueType: 'option' }), def('u1', '', 0)],
  options: [{ id: 'o1', attributeId: 'd3', code: 'o1', label: '红', category: '颜色', enabled: true, sortOrder: 0 }],
})

/** Records every call; answers a service id per POST, and fails the call numbered `failAt` (1-based). */
function recorder(failAt = 0): SaveCalls & { log: string[] } {
  const log: string[] = []
  let n = 0
  const call = (what: string) => async (a: unknown, b?: unknown) => {
    n++
    const id = typeof a === 'string' ? a : undefined
    const body = (id ? b : a) as Record<string, unknown>
    const desc = `${what}${id ? ' ' + id : ''}${'groupId' in body ? ' g=' + String(body.groupId) : ''}${'attributeId' in body ? ' a=' + String(body.attributeId) : ''}`
    log.push(desc)
    if (n === failAt) throw new Error('injected')
    return { id: id ?? `S${n}` }
  }
  return {
    log,
    createGroup: call('POST group'), updateGroup: call('PATCH group'),
    createDefinition: call('POST def'), updateDefinition: call('PATCH def'),
    createOption: call('POST opt'), updateOption: call('PATCH opt'),
  }
}

const labelOf = (rows: DesignerRow[]) => layout(rows).map((s) => [s.group?.data.name ?? '', s.fields.map((f) => f.data.label)])

describe('working copy', () => {
  it('lays out ungrouped fields first, then groups by sortOrder, and starts clean', () => {
    const rows = buildWorkingCopy(schema())
    expect(isDirty(rows)).toBe(false)
    expect(labelOf(rows)).toEqual([['', ['Lu1']], ['基础', ['Ld1', 'Ld2']], ['皮肤', ['Ld3']]])
    fieldRows(rows)[2]!.options[0]!.data.label = '蓝'
    expect(isDirty(rows)).toBe(true)
  })

  it('a field added on an empty canvas is ungrouped; with a field selected it goes right after it', () => {
    const empty: DesignerRow[] = []
    const f = addField(empty, 'number', null)
    expect(f.data).toMatchObject({ groupId: '', label: '数字', valueType: 'number', sortOrder: 0, enabled: true })
    expect(f.data.code).toMatch(/^field_[0-9a-f]{32}$/)

    const rows = buildWorkingCopy(schema())
    const added = addField(rows, 'text', { kind: 'field', key: 'd1' })
    expect(labelOf(rows)[1]).toEqual(['基础', ['Ld1', '文本', 'Ld2']])
    expect(added.data.groupId).toBe('g1')
    addField(rows, 'switch', { kind: 'group', key: 'g2' })
    expect(labelOf(rows)[2]).toEqual(['皮肤', ['Ld3', '开关']])
  })

  it('moves fields across groups by card halves and renumbers only the new siblings', () => {
    const rows = buildWorkingCopy(schema())
    const g1 = fieldRows(rows).filter((f) => f.data.groupId === 'g1')
    // dropped on the right half of d1 in g1: after d1, before d2
    const side = dropSide({ left: 0, top: 0, width: 200, height: 80 }, 150, 10, false)
    moveField(rows, 'd3', 'g1', beforeKeyFor(g1, 'd3', 'd1', side))
    expect(labelOf(rows)).toEqual([['', ['Lu1']], ['基础', ['Ld1', 'Ld3', 'Ld2']], ['皮肤', []]])
    expect(fieldRows(rows).map((f) => [f.key, f.data.sortOrder])).toEqual([['d1', 0], ['d2', 2], ['d3', 1], ['u1', 0]])
    // a textarea card is split top/bottom
    expect(dropSide({ left: 0, top: 0, width: 400, height: 80 }, 390, 10, true)).toBe('before')
    // no target: end of the group
    moveField(rows, 'u1', 'g2', null)
    expect(labelOf(rows)[0]).toEqual(['', []])
    expect(labelOf(rows)[2]).toEqual(['皮肤', ['Lu1']])
  })

  it('moves groups before a group, to the end, and keeps unchanged numbers unchanged', () => {
    const rows = buildWorkingCopy(schema())
    rows.push(newGroup(rows))
    moveGroup(rows, groupRows(rows)[2]!.key, 'g1')
    expect(layout(rows).slice(1).map((s) => s.group!.data.name)).toEqual(['新分组', '基础', '皮肤'])
    moveGroup(rows, 'g1', null)
    expect(layout(rows).slice(1).map((s) => s.group!.data.name)).toEqual(['新分组', '皮肤', '基础'])
  })

  it('copies a field with new codes and its options, inserted right after it', () => {
    const rows = buildWorkingCopy(schema())
    const copy = copyField(rows, 'd3')!
    expect(copy.data.label).toBe('Ld3副本')
    expect(copy.data.code).not.toBe('c_d3')
    expect(copy.options.map((o) => [o.data.label, o.data.category, o.data.attributeId === copy.data.id, o.saved])).toEqual([
      ['红', '颜色', true, undefined],
    ])
    expect(labelOf(rows)[2]).toEqual(['皮肤', ['Ld3', 'Ld3副本']])
  })

  it('a control type change across value types empties the rules, never to be restored', () => {
    const rows = buildWorkingCopy({ groups: [], options: [], definitions: [def('n', '', 0, { controlType: 'number', valueType: 'number', rules: { min: 1, max: 5 }, filterable: true, isPublic: true })] })
    const f = fieldRows(rows)[0]!
    changeControlType(f, 'text')
    expect(f.data.rules).toEqual({})
    changeControlType(f, 'number')
    expect(f.data.rules).toEqual({})
    changeControlType(f, 'image')
    expect(f.data).toMatchObject({ valueType: 'image', filterable: false, isPublic: false })
  })

  it('bulk adding skips blanks, repeats and labels already there', () => {
    const rows = buildWorkingCopy(schema())
    const f = fieldRows(rows).find((r) => r.key === 'd3')!
    f.options.push(newOption(f, 'b'))
    expect(bulkAddOptions(f, 'a\n  a  \nb\n\n')).toBe(1)
    expect(f.options.map((o) => o.data.label)).toEqual(['红', 'b', 'a'])
  })
})

describe('validation in row order', () => {
  const cases: [string, (rows: DesignerRow[]) => void, string | null][] = [
    ['clean schema', () => undefined, null],
    ['blank group name', (r) => { groupRows(r)[1]!.data.name = '  ' }, '请填写分组名称'],
    ['blank field label', (r) => { fieldRows(r)[0]!.data.label = '' }, '请填写字段名称'],
    ['sortOrder out of range', (r) => { fieldRows(r)[0]!.data.sortOrder = 1_000_000_001 }, '排序须为 0–1000000000 的整数'],
    ['options on a text field', (r) => { fieldRows(r)[2]!.data.controlType = 'text' }, 'Ld3：含有选项，不能改为非选项类型；请新增字段'],
    ['min above max', (r) => { fieldRows(r)[1]!.data.rules = { minLength: 5, maxLength: 2 } }, 'Ld2：最小值不能大于最大值'],
    ['bad code', (r) => { fieldRows(r)[0]!.data.code = '_x' }, 'Ld1：字段标识须为 1–64 位字母、数字、下划线或连字符'],
    ['codes differing in case', (r) => { fieldRows(r)[0]!.data.code = 'SAME'; fieldRows(r)[1]!.data.code = 'same' }, 'Ld2：字段标识重复'],
    ['missing group', (r) => { fieldRows(r)[3]!.data.groupId = 'nope' }, 'Lu1：归属分组不存在'],
    ['blank option label', (r) => { fieldRows(r)[2]!.options[0]!.data.label = ' ' }, 'Ld3：请填写选项名称'],
    ['repeated option code', (r) => { const f = fieldRows(r)[2]!; f.options.push(newOption(f, 'x')); f.options[1]!.data.code = 'O1' }, 'Ld3：选项标识重复'],
    ['first failure wins', (r) => { fieldRows(r)[3]!.data.label = ''; groupRows(r)[0]!.data.name = '' }, '请填写分组名称'],
  ]
  it.each(cases)('%s', (_name, mutate, expected) => {
    const rows = buildWorkingCopy(schema())
    mutate(rows)
    expect(validate(rows)).toBe(expected)
  })
})

describe('save plan', () => {
  /** A new group holding a new field with an option, and a change to an existing field. */
  function edited(): DesignerRow[] {
    const rows = buildWorkingCopy(schema())
    const g = newGroup(rows, '新组')
    rows.push(g)
    const f = addField(rows, 'select', { kind: 'group', key: g.key })
    f.options.push(newOption(f, '选项一'))
    fieldRows(rows).find((r) => r.key === 'd2')!.data.label = '改名'
    return rows
  }

  it('groups first, the new group id carried into its field, the field id into its options', async () => {
    const rows = edited()
    const calls = recorder()
    await saveWorkingCopy(rows, calls)
    expect(calls.log).toEqual(['POST group', 'PATCH def d2 g=g1', 'POST def g=S1', 'POST opt a=S3'])
    expect(isDirty(rows)).toBe(false)
  })

  const failures: [number, string[]][] = [
    [1, ['POST group', 'PATCH def d2 g=g1', 'POST def g=S1', 'POST opt a=S3']],
    [3, ['POST def g=S1', 'POST opt a=S1']],
    [4, ['POST opt a=S3']],
  ]
  it.each(failures)('after a failure on call %i the next save sends only what is left', async (failAt, resumed) => {
    const rows = edited()
    await expect(saveWorkingCopy(rows, recorder(failAt))).rejects.toThrow('injected')
    expect(isDirty(rows)).toBe(true)
    const again = recorder()
    await saveWorkingCopy(rows, again)
    // ids the first save got stay (the group's S1); the resumed save numbers its answers from S1 again
    expect(again.log).toEqual(resumed)
    expect(isDirty(rows)).toBe(false)
    const newField = fieldRows(rows).find((f) => f.data.label === '单选下拉')!
    expect(groupRows(rows).some((g) => g.data.id === newField.data.groupId)).toBe(true)
    expect(newField.options[0]!.data.attributeId).toBe(newField.data.id)
  })

  it('a group with an unsaved move of a saved field in or out cannot be deleted', () => {
    const rows = buildWorkingCopy(schema())
    const [g1, g2] = groupRows(rows)
    expect(groupDeleteBlocked(rows, g1!)).toBe(false)
    moveField(rows, 'd1', 'g2', null)
    expect(groupDeleteBlocked(rows, g1!)).toBe(true)
    expect(groupDeleteBlocked(rows, g2!)).toBe(true)
    // an unsaved field moving around does not block
    const rows2 = buildWorkingCopy(schema())
    const f: FieldRow = addField(rows2, 'text', { kind: 'group', key: 'g1' })
    moveField(rows2, f.key, 'g2', null)
    expect(groupDeleteBlocked(rows2, groupRows(rows2)[0]!)).toBe(false)
  })
})
