import { describe, expect, it } from 'vitest'
import {
  NONE,
  buildSections,
  chipView,
  collect,
  columnSpan,
  defaultValue,
  displayValue,
  firstTabWithErrors,
  initialValues,
  isDirty,
  isEmpty,
  levelChoices,
  navigationTabs,
  normalise,
  offeredOptions,
  sectionStats,
  toOffsetDateTime,
  validateAll,
  validateField,
} from './rules'
import type { FieldDescription, PreviewPhase } from './types'

const f = (o: Partial<FieldDescription>): FieldDescription => ({ name: 'x', label: '名称', ...o })

describe('empty values', () => {
  it.each([
    [null, true], [undefined, true], ['', true], ['  ', true], [NONE, true], [[], true],
    [0, false], [false, false], ['a', false], [['a'], false],
  ])('%j is empty: %s', (v, empty) => expect(isEmpty(v)).toBe(empty))
})

describe('initial values', () => {
  it.each([
    ['text', f({}), ''],
    ['select', f({ type: 'select' }), NONE],
    ['switch', f({ type: 'switch' }), true],
    ['number', f({ type: 'number' }), 0],
    ['optional select', f({ type: 'select', optionalValue: true }), null],
    ['optional switch', f({ type: 'switch', optionalValue: true }), null],
    ['own initial value', f({ type: 'number', initialValue: 7 }), 7],
    ['checkbox group', f({ type: 'checkbox_group' }), []],
  ])('%s starts as %j', (_n, field, v) => expect(defaultValue(field)).toEqual(v))

  it('takes the form data first, and keeps entered values when the field list grows', () => {
    const a = f({ name: 'a' })
    const b = f({ name: 'b', type: 'select', initialValue: 'opt-1' })
    expect(initialValues([a], { a: 'stored' })).toEqual({ a: 'stored' })
    const typed = { a: 'typed' }
    expect(initialValues([a, b], { a: 'stored' }, typed)).toEqual({ a: 'typed', b: 'opt-1' })
  })
})

describe('normalising and collecting', () => {
  it.each([
    [f({ type: 'select' }), NONE, ''],
    [f({ type: 'select', optionalValue: true }), NONE, null],
    [f({ optionalValue: true }), '', null],
    [f({ type: 'number', optionalValue: true }), Number.NaN, null],
    [f({ type: 'number' }), Number.NaN, ''],
    [f({ optionalValue: true }), null, null],
    [f({}), 'a', 'a'],
    [f({ type: 'switch' }), false, false],
  ])('%j: %j → %j', (field, v, out) => expect(normalise(field, v)).toEqual(out))

  it('leaves disabled fields out and copies lists', () => {
    const fields = [f({ name: 'a' }), f({ name: 'b', disabled: true }), f({ name: 'c', type: 'multi_select' })]
    const values = { a: 'x', b: 'y', c: ['1'] }
    const out = collect(fields, values)
    expect(out).toEqual({ a: 'x', c: ['1'] })
    expect(out.c).not.toBe(values.c)
  })
})

describe('validation', () => {
  type Case = [string, FieldDescription, unknown, PreviewPhase | undefined, unknown, string | null]
  const cases: Case[] = [
    ['required text left blank', f({ required: true }), '  ', undefined, undefined, '请填写名称'],
    ['required select left on none', f({ type: 'select', required: true }), NONE, undefined, undefined, '请填写名称'],
    ['required list left empty', f({ type: 'checkbox_group', required: true }), [], undefined, undefined, '请填写名称'],
    ['intake rule in the intake phase', f({ requiredOnIntake: true }), '', 'intake', undefined, '此步骤必填'],
    ['intake rule in the listing phase', f({ requiredOnIntake: true }), '', 'listing', undefined, null],
    ['listing rule in the listing phase', f({ requiredOnListing: true }), null, 'listing', undefined, '此步骤必填'],
    ['phase rules without a phase', f({ requiredOnListing: true }), null, undefined, undefined, null],
    ['plain required wins over the phase', f({ required: true, requiredOnIntake: true }), '', 'intake', undefined, '请填写名称'],
    ['disabled fields are skipped', f({ required: true, disabled: true }), '', undefined, undefined, null],
    ['optional empty passes', f({ type: 'select', optionalValue: true }), null, undefined, undefined, null],
    ['too long', f({ maxLength: 3 }), 'abcd', undefined, undefined, '请输入符合长度要求的内容'],
    ['length in characters, not bytes', f({ maxLength: 3 }), '王者荣', undefined, undefined, null],
    ['emoji count as one character', f({ maxLength: 2 }), '👍👍', undefined, undefined, null],
    ['too short', f({ minLength: 2 }), 'a', undefined, undefined, '请输入符合长度要求的内容'],
    ['below min', f({ type: 'number', min: 1 }), 0.5, undefined, undefined, '请输入符合范围要求的数字'],
    ['above max', f({ type: 'number', max: 60 }), 61, undefined, undefined, '请输入符合范围要求的数字'],
    ['not whole', f({ type: 'number', integer: true }), 2.5, undefined, undefined, '请输入符合范围要求的数字'],
    ['numeric text in a number field', f({ type: 'number', max: 10 }), '12', undefined, undefined, '请输入符合范围要求的数字'],
    ['in range', f({ type: 'number', integer: true, min: 1, max: 60 }), 60, undefined, undefined, null],
    ['unchanged stored value breaking new rules', f({ maxLength: 2 }), 'abcdef', undefined, 'abcdef', null],
    ['unchanged stored number out of range', f({ type: 'number', max: 10, initialValue: 99 }), 99, undefined, undefined, null],
    ['edited value is checked again', f({ maxLength: 2 }), 'abcdeg', undefined, 'abcdef', '请输入符合长度要求的内容'],
    ['an unchanged empty required value still fails', f({ required: true }), '', undefined, '', '请填写名称'],
    ['the host rule refuses unreadable text', f({ check: (v) => (v === 'x' ? '读不懂' : null) }), 'x', undefined, undefined, '读不懂'],
    ['the host rule refuses it even unchanged', f({ check: () => '读不懂' }), 'x', undefined, 'x', '读不懂'],
    ['the host rule is not asked about empty values', f({ check: () => '读不懂' }), '  ', undefined, undefined, null],
  ]
  it.each(cases)('%s', (_n, field, value, phase, start, message) => {
    expect(validateField(field, value, phase, start)).toBe(message)
  })

  it('validates a whole form against its starting values', () => {
    const fields = [
      f({ name: 'a', required: true }),
      f({ name: 'b', maxLength: 2 }),
      f({ name: 'c', type: 'number', max: 5, initialValue: 9 }),
    ]
    expect(validateAll(fields, { a: '', b: 'long', c: 9 }, { b: 'long' })).toEqual({ a: '请填写名称' })
    expect(validateAll(fields, { a: 'x', b: 'longer', c: 8 }, { b: 'long' })).toEqual({
      b: '请输入符合长度要求的内容',
      c: '请输入符合范围要求的数字',
    })
  })

  it('is dirty when any value differs from its start', () => {
    const fields = [f({ name: 'a' }), f({ name: 'b', type: 'multi_select' })]
    expect(isDirty(fields, { a: 'x', b: [] }, { a: 'x' })).toBe(false)
    expect(isDirty(fields, { a: 'x', b: ['1'] }, { a: 'x' })).toBe(true)
  })
})

describe('controls', () => {
  it.each([
    [f({ type: 'number', integer: true, min: 1, max: 100 }), 100],
    [f({ type: 'number', integer: true, max: 10 }), 11],
    [f({ type: 'number', integer: true, min: 0, max: 175 }), null],
    [f({ type: 'number', max: 10 }), null],
    [f({ type: 'number', integer: true }), null],
  ])('%j offers %j Lv. choices', (field, count) => {
    const choices = levelChoices(field)
    expect(choices ? choices.length : null).toBe(count)
  })

  it('labels level choices and starts at min', () => {
    expect(levelChoices(f({ type: 'number', integer: true, min: 1, max: 3 }))).toEqual([
      { value: 1, label: 'Lv.1' },
      { value: 2, label: 'Lv.2' },
      { value: 3, label: 'Lv.3' },
    ])
  })

  it('offers only the options of the chosen scope', () => {
    const field = f({
      dependsOn: 'game',
      options: [
        { value: 's1', label: 'A', scope: 'g1' },
        { value: 's2', label: 'B', scope: 'g2' },
      ],
    })
    expect(offeredOptions(field, { game: 'g2' }).map((o) => o.value)).toEqual(['s2'])
    expect(offeredOptions(field, { game: NONE })).toEqual([])
  })

  it('writes date-times as local time with the offset', () => {
    const d = new Date(2026, 10, 25, 14, 30, 45)
    const text = toOffsetDateTime(d)
    expect(text).toMatch(/^2026-11-25T14:30:00[+-]\d\d:\d\d$/)
    expect(new Date(text).getTime()).toBe(new Date(2026, 10, 25, 14, 30, 0).getTime())
  })

  it.each([
    [f({}), '', '—'],
    [f({ type: 'switch' }), false, '否'],
    [f({ type: 'switch', optionalValue: true }), null, '—'],
    [f({ type: 'number', integer: true, min: 1, max: 60 }), 30, 'Lv.30'],
    [f({ type: 'select', options: [{ value: 'a', label: '黄金' }] }), 'a', '黄金'],
    [f({ type: 'checkbox_group', options: [{ value: 'a', label: '甲' }, { value: 'b', label: '乙' }] }), ['b', 'a'], ['乙', '甲']],
    [f({ type: 'datetime' }), 'not a date', '—'],
  ])('reads %j = %j as %j', (field, v, text) => expect(displayValue(field, v)).toEqual(text))

  it('shows long chip groups collapsed with the chosen ones, and searches them', () => {
    const options = Array.from({ length: 30 }, (_, i) => ({ value: `o${i}`, label: `选项${i}` }))
    const collapsed = chipView(options, 'o25', '', false)
    expect(collapsed.search).toBe(true)
    expect(collapsed.shown.map((o) => o.value)).toEqual([...options.slice(0, 21).map((o) => o.value), 'o25'])
    expect(collapsed.hiddenCount).toBe(8)
    expect(chipView(options, null, '', true).shown).toHaveLength(30)
    expect(chipView(options, null, '选项2', false).shown.map((o) => o.value)).toEqual(
      ['o2', 'o20', 'o21', 'o22', 'o23', 'o24', 'o25', 'o26', 'o27', 'o28', 'o29'],
    )
    expect(chipView(options, null, '无此项', false).noMatch).toBe(true)
    const short = chipView(options.slice(0, 20), null, '', false)
    expect(short.search).toBe(false)
    expect(short.hiddenCount).toBe(0)
  })
})

describe('layout', () => {
  const fields: FieldDescription[] = [
    f({ name: 'login', section: '基本信息' }),
    f({ name: 'note', section: '基本信息', type: 'textarea' }),
    f({ name: 'uid', section: '基本信息' }),
    f({ name: 'secret', section: '基本信息', hidden: true }),
    f({ name: 'rank', section: '游戏资料 / 资产', type: 'radio', chips: true }),
    f({ name: 'level', section: '游戏资料 / 资产', type: 'number' }),
    f({ name: 'banned', section: '游戏资料 / 安全', type: 'switch' }),
    f({ name: 'price', section: '价格', disabled: true }),
  ]

  it('groups consecutive sections and puts full-width fields last', () => {
    const sections = buildSections(fields, {}, false)
    expect(sections.map((s) => [s.group, s.title, s.fields.map((x) => x.name)])).toEqual([
      ['', '基本信息', ['login', 'uid', 'note']],
      ['游戏资料', '资产', ['level', 'rank']],
      ['游戏资料', '安全', ['banned']],
      ['', '价格', ['price']],
    ])
    expect(navigationTabs(sections, '截图与凭证', ['上架记录'])).toEqual(['账号资料', '游戏资料', '截图与凭证', '上架记录'])
    expect(firstTabWithErrors(sections, { banned: '此步骤必填' })).toBe('游戏资料')
    expect(firstTabWithErrors(sections, {})).toBeNull()
  })

  it('in read-only mode only filled checkbox groups span the row', () => {
    const group = f({ name: 'g', type: 'checkbox_group', section: 's' })
    const one = f({ name: 'a', section: 's' })
    expect(buildSections([group, one], { g: [] }, true)[0]!.fields.map((x) => x.name)).toEqual(['g', 'a'])
    expect(buildSections([group, one], { g: ['1'] }, true)[0]!.fields.map((x) => x.name)).toEqual(['a', 'g'])
  })

  it('counts filled fields without switches, checkboxes and disabled ones', () => {
    const section = buildSections(
      [
        f({ name: 'a', section: 's' }),
        f({ name: 'b', section: 's', type: 'switch' }),
        f({ name: 'c', section: 's', disabled: true }),
        f({ name: 'd', section: 's', type: 'select' }),
      ],
      {},
      false,
    )[0]!
    expect(sectionStats(section, { a: 'x', b: true, c: 'y', d: NONE }, { d: '请填写名称' })).toEqual({
      errors: 1,
      filled: 1,
      total: 2,
    })
  })

  it('gives wide, multiple and radio fields two columns in the dense layout', () => {
    expect(columnSpan(f({ type: 'radio' }), true)).toBe(2)
    expect(columnSpan(f({ type: 'multi_select' }), true)).toBe(2)
    expect(columnSpan(f({ wide: true }), true)).toBe(2)
    expect(columnSpan(f({ wide: true }), false)).toBe(1)
    expect(columnSpan(f({}), true)).toBe(1)
  })
})
