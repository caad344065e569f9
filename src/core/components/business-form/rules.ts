// The rules of the generic form: initial and empty values, normalising, validation with its
// fixed messages, collecting, and the layout into sections and tabs.
import type { FieldDescription, FieldOption, FormValues, PreviewPhase } from './types'

/** No choice, in single-choice controls. */
export const NONE = '__none'
export const UNGROUPED_TAB = '账号资料'
export const PHASE_REQUIRED_MESSAGE = '此步骤必填'
export const LENGTH_MESSAGE = '请输入符合长度要求的内容'
export const RANGE_MESSAGE = '请输入符合范围要求的数字'
export const requiredMessage = (label: string) => `请填写${label}`

const typeOf = (f: FieldDescription) => f.type ?? 'text'
const isListType = (f: FieldDescription) => typeOf(f) === 'multi_select' || typeOf(f) === 'checkbox_group'

export function isEmpty(value: unknown): boolean {
  if (value === null || value === undefined) return true
  if (typeof value === 'string') return value.trim() === '' || value === NONE
  if (Array.isArray(value)) return value.length === 0
  return false
}

/** The value a field starts with when the form's initial data has none. */
export function defaultValue(f: FieldDescription): unknown {
  if (f.initialValue !== undefined) return f.initialValue
  if (f.optionalValue) return null
  switch (typeOf(f)) {
    case 'switch':
      return true
    case 'number':
      return 0
    case 'select':
      return NONE
    case 'multi_select':
    case 'checkbox_group':
      return []
    default:
      return ''
  }
}

/** The starting value of a field: the form's initial data, else its own initial value. */
export function startValue(f: FieldDescription, initial: FormValues): unknown {
  return initial[f.name] !== undefined ? initial[f.name] : defaultValue(f)
}

/**
 * Values for a (possibly changed) field list: fields that have a value keep it, the others get
 * their starting value.
 */
export function initialValues(fields: FieldDescription[], initial: FormValues, current: FormValues = {}): FormValues {
  const out: FormValues = { ...current }
  for (const f of fields) if (out[f.name] === undefined) out[f.name] = clone(startValue(f, initial))
  return out
}

export function normalise(f: FieldDescription, value: unknown): unknown {
  const blank = value === NONE || value === '' || (typeof value === 'number' && Number.isNaN(value))
  if (blank) return f.optionalValue ? null : ''
  if (value === undefined) return f.optionalValue ? null : ''
  if (value === null) return f.optionalValue || isListType(f) ? null : ''
  return value
}

export function same(a: unknown, b: unknown): boolean {
  return JSON.stringify(a ?? null) === JSON.stringify(b ?? null)
}

export function requiredIn(f: FieldDescription, phase?: PreviewPhase): 'always' | 'phase' | null {
  if (f.required) return 'always'
  if (phase === 'intake' && f.requiredOnIntake) return 'phase'
  if (phase === 'listing' && f.requiredOnListing) return 'phase'
  return null
}

/**
 * The message of the first rule a value breaks, or null. `start` is the field's starting value:
 * a stored value left unchanged is accepted even when the rules changed since.
 */
export function validateField(f: FieldDescription, value: unknown, phase?: PreviewPhase, start?: unknown): string | null {
  if (f.disabled) return null
  if (isEmpty(value)) {
    const req = requiredIn(f, phase)
    if (req === 'phase') return PHASE_REQUIRED_MESSAGE
    if (req === 'always') return requiredMessage(f.label)
    return null
  }
  // Unreadable input is refused whether or not it changed; the other rules spare stored values.
  const own = f.check?.(value) ?? null
  if (own) return own
  const startsWith = start !== undefined ? start : defaultValue(f)
  if (same(value, startsWith)) return null
  if (typeof value === 'string' && typeOf(f) !== 'number') {
    const length = [...value].length
    if ((f.minLength !== undefined && length < f.minLength) || (f.maxLength !== undefined && length > f.maxLength)) {
      return LENGTH_MESSAGE
    }
  }
  if (typeOf(f) === 'number' || typeof value === 'number') {
    const n = typeof value === 'number' ? value : Number(value)
    if (
      !Number.isFinite(n) ||
      (f.min !== undefined && n < f.min) ||
      (f.max !== undefined && n > f.max) ||
      (f.integer && !Number.isInteger(n))
    ) {
      return RANGE_MESSAGE
    }
  }
  return null
}

export function validateAll(
  fields: FieldDescription[],
  values: FormValues,
  initial: FormValues,
  phase?: PreviewPhase,
): Record<string, string> {
  const errors: Record<string, string> = {}
  for (const f of fields) {
    const message = validateField(f, values[f.name], phase, startValue(f, initial))
    if (message) errors[f.name] = message
  }
  return errors
}

/** The values of every field that is not disabled, normalised, by name. */
export function collect(fields: FieldDescription[], values: FormValues): FormValues {
  const out: FormValues = {}
  for (const f of fields) if (!f.disabled) out[f.name] = clone(normalise(f, values[f.name]))
  return out
}

export function isDirty(fields: FieldDescription[], values: FormValues, initial: FormValues): boolean {
  return fields.some((f) => !same(values[f.name], startValue(f, initial)))
}

/** The choices a field offers now: those of its scope when it depends on another field. */
export function offeredOptions(f: FieldDescription, values: FormValues): FieldOption[] {
  const all = f.options ?? []
  if (!f.dependsOn) return all
  const scope = values[f.dependsOn]
  return all.filter((o) => o.scope === scope)
}

/** An integer field with a small known range is offered as a "Lv." choice. */
export function levelChoices(f: FieldDescription): FieldOption[] | null {
  if (typeOf(f) !== 'number' || !f.integer || f.max === undefined) return null
  const min = f.min ?? 0
  if (f.max - min + 1 > 100 || f.max < min) return null
  const out: FieldOption[] = []
  for (let n = Math.ceil(min); n <= f.max; n++) out.push({ value: n, label: `Lv.${n}` })
  return out
}

export function numberBounds(f: FieldDescription): { min?: number; max?: number; step: number } {
  return { min: f.min ?? (f.optionalValue ? undefined : 0), max: f.max, step: f.step ?? 0.01 }
}

// ---- date-times ----

const pad = (n: number) => String(n).padStart(2, '0')

/** Local time to the minute with its offset: 2026-11-25T14:30:00+08:00. */
export function toOffsetDateTime(d: Date): string {
  const off = -d.getTimezoneOffset()
  const sign = off >= 0 ? '+' : '-'
  const abs = Math.abs(off)
  return (
    `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:00` +
    `${sign}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`
  )
}

export function parseDateTime(value: unknown): Date | null {
  if (typeof value !== 'string' || value.trim() === '') return null
  const d = new Date(value)
  return Number.isNaN(d.getTime()) ? null : d
}

export function localDateTimeText(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`
}

// ---- read-only display ----

export const EMPTY_DISPLAY = '—'

/** Text of a value in the read-only form; lists give one badge per entry. */
export function displayValue(f: FieldDescription, value: unknown): string | string[] {
  if (isEmpty(value)) return EMPTY_DISPLAY
  const t = typeOf(f)
  const labelOf = (v: unknown) => f.options?.find((o) => o.value === v)?.label ?? String(v)
  if (typeof value === 'boolean') return value ? '是' : '否'
  if (Array.isArray(value)) return value.map(labelOf)
  if (t === 'datetime') {
    const d = parseDateTime(value)
    return d ? localDateTimeText(d) : EMPTY_DISPLAY
  }
  if (t === 'number' && levelChoices(f)) return `Lv.${String(value)}`
  if (f.options?.length) return labelOf(value)
  if (t === 'number' && f.unit) return `${String(value)}${f.unit}`
  return String(value)
}

// ---- layout ----

export interface FormSection {
  key: string
  /** The section's own title (after the last " / "). */
  title: string
  /** The group before the last " / ", or "" for none. */
  group: string
  fields: FieldDescription[]
}

export function splitSection(section: string | undefined): { group: string; title: string } {
  const s = section ?? ''
  const at = s.lastIndexOf(' / ')
  return at < 0 ? { group: '', title: s } : { group: s.slice(0, at), title: s.slice(at + 3) }
}

export function isFullWidth(f: FieldDescription, readonly: boolean, value?: unknown): boolean {
  const t = typeOf(f)
  if (t === 'textarea' || t === 'image') return true
  if (readonly) return t === 'checkbox_group' && !isEmpty(value)
  return (!!f.chips || t === 'checkbox_group') && !f.inline
}

export function columnSpan(f: FieldDescription, dense: boolean): 1 | 2 {
  const t = typeOf(f)
  return dense && (f.wide || t === 'multi_select' || t === 'radio') ? 2 : 1
}

/** Consecutive visible fields of one section; within each, full-width fields go last. */
export function buildSections(fields: FieldDescription[], values: FormValues, readonly: boolean): FormSection[] {
  const out: FormSection[] = []
  for (const f of fields) {
    if (f.hidden) continue
    const last = out[out.length - 1]
    const name = f.section ?? ''
    if (last && last.key === name) last.fields.push(f)
    else out.push({ key: name, ...splitSection(name), fields: [f] })
  }
  for (const s of out) {
    const narrow = s.fields.filter((f) => !isFullWidth(f, readonly, values[f.name]))
    const wide = s.fields.filter((f) => isFullWidth(f, readonly, values[f.name]))
    s.fields = [...narrow, ...wide]
  }
  // The same title may come back later in the list: keys stay unique for rendering.
  const seen = new Map<string, number>()
  for (const s of out) {
    const n = seen.get(s.key) ?? 0
    seen.set(s.key, n + 1)
    if (n > 0) s.key = `${s.key}#${n}`
  }
  return out
}

export function sectionStats(
  s: FormSection,
  values: FormValues,
  errors: Record<string, string>,
): { errors: number; filled: number; total: number } {
  const counted = s.fields.filter((f) => !f.disabled && typeOf(f) !== 'switch' && typeOf(f) !== 'checkbox')
  return {
    errors: s.fields.filter((f) => errors[f.name]).length,
    filled: counted.filter((f) => !isEmpty(values[f.name])).length,
    total: counted.length,
  }
}

/** Tabs of the navigation: the groups in order of appearance, then the slot and extra sections. */
export function navigationTabs(sections: FormSection[], slotSection?: string, extraSections: string[] = []): string[] {
  const tabs: string[] = []
  for (const s of sections) {
    const tab = tabOf(s)
    if (!tabs.includes(tab)) tabs.push(tab)
  }
  for (const t of [slotSection, ...extraSections]) if (t && !tabs.includes(t)) tabs.push(t)
  return tabs
}

export function tabOf(s: FormSection): string {
  return s.group || UNGROUPED_TAB
}

/** The first tab holding a field that failed, if any. */
export function firstTabWithErrors(sections: FormSection[], errors: Record<string, string>): string | null {
  for (const s of sections) if (s.fields.some((f) => errors[f.name])) return tabOf(s)
  return null
}

// ---- chip groups ----

export const CHIP_SEARCH_FROM = 21 // more than 20 options: a search box
export const CHIP_COLLAPSED_COUNT = 21

export interface ChipView {
  search: boolean
  shown: FieldOption[]
  /** How many the toggle would add; 0 when there is nothing to expand. */
  hiddenCount: number
  noMatch: boolean
}

export function chipView(options: FieldOption[], chosen: unknown, searchText: string, expanded: boolean): ChipView {
  const search = options.length >= CHIP_SEARCH_FROM
  const q = searchText.trim().toLowerCase()
  if (search && q) {
    const shown = options.filter((o) => o.label.toLowerCase().includes(q))
    return { search, shown, hiddenCount: 0, noMatch: shown.length === 0 }
  }
  if (options.length <= CHIP_COLLAPSED_COUNT || expanded) return { search, shown: options, hiddenCount: 0, noMatch: false }
  const chosenSet = new Set(Array.isArray(chosen) ? chosen : [chosen])
  const shown = options.filter((o, i) => i < CHIP_COLLAPSED_COUNT || chosenSet.has(o.value))
  return { search, shown, hiddenCount: options.length - shown.length, noMatch: false }
}

function clone<T>(v: T): T {
  return v === null || typeof v !== 'object' ? v : (JSON.parse(JSON.stringify(v)) as T)
}
