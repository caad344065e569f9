// Field descriptions of the generic form renderer.

export type FieldType =
  | 'text'
  | 'password'
  | 'date'
  | 'datetime-local'
  | 'textarea'
  | 'number'
  | 'switch'
  | 'checkbox'
  | 'select'
  | 'radio'
  | 'multi_select'
  | 'checkbox_group'
  | 'datetime'
  | 'image'

export type OptionValue = string | number | boolean

export interface FieldOption {
  value: OptionValue
  label: string
  disabled?: boolean
  /** Offered only while the `dependsOn` field holds this value. */
  scope?: unknown
}

export interface FieldDescription {
  name: string
  label: string
  type?: FieldType
  required?: boolean
  /** Required only in the preview phase "intake". */
  requiredOnIntake?: boolean
  /** Required only in the preview phase "listing". */
  requiredOnListing?: boolean
  /** Not rendered, still part of the values. */
  hidden?: boolean
  /** Rendered disabled, neither validated nor collected. */
  disabled?: boolean
  /** "A / B" names section B of group A. */
  section?: string
  options?: FieldOption[]
  dependsOn?: string
  chips?: boolean
  inline?: boolean
  wide?: boolean
  description?: string
  placeholder?: string
  initialValue?: unknown
  /** May stay unset: empty is null rather than "", and booleans have a third state. */
  optionalValue?: boolean
  min?: number
  max?: number
  integer?: boolean
  step?: number
  minLength?: number
  maxLength?: number
  /** For "image" fields: the account the images belong to. */
  accountId?: string
  /** Shown after a number input. */
  unit?: string
  /** The host's own rule for a non-empty value, applied even when unchanged: a message, or null. */
  check?: (value: unknown) => string | null
}

export type PreviewPhase = 'intake' | 'listing'
export type FormValues = Record<string, unknown>

/** Refuses a change by returning false; `set` changes any other field. */
export type ChangeHook = (
  name: string,
  value: unknown,
  oldValue: unknown,
  set: (name: string, value: unknown) => void,
) => boolean | void
