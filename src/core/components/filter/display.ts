// Display texts of filter values and the rules of the range and cascader editors.
import type { CascaderNode, FilterItemEntry, FilterOption, FilterSchemaItem, FilterState } from './types'
import { deepCopy, getPath, isEmptyValue, setPath } from './state'
import { itemKeys } from './schema'

export const sameText = (a: unknown, b: unknown) => String(a) === String(b)

/** The picked path through a cascader tree: every node with a field matches the state, and the path ends on one. */
export function cascaderPath(nodes: CascaderNode[], state: FilterState, keys: string[]): CascaderNode[] {
  const wanted = keys.filter((k) => !isEmptyValue(getPath(state, k)))
  if (wanted.length === 0) return []
  let best: CascaderNode[] = []
  const walk = (list: CascaderNode[], path: CascaderNode[]) => {
    for (const node of list) {
      if (node.field && !(keys.includes(node.field) && sameText(getPath(state, node.field), node.value))) continue
      const next = [...path, node]
      if (node.field) {
        const covered = wanted.every((k) => next.some((n) => n.field === k))
        if (covered && next.length > best.length) best = next
      }
      if (node.children?.length) walk(node.children, next)
    }
  }
  walk(nodes, [])
  return best
}

/** What picking `path` writes: for each key, the value of the node on the path that writes it, else empty. */
export function cascaderWrites(path: CascaderNode[], keys: string[]): Record<string, unknown> {
  const out: Record<string, unknown> = {}
  for (const key of keys) out[key] = path.find((n) => n.field === key)?.value
  return out
}

function optionLabels(options: FilterOption[], value: unknown): string {
  const list = Array.isArray(value) ? value : [value]
  return list.map((v) => options.find((o) => sameText(o.value, v))?.label ?? String(v)).join('、')
}

export function rangeText(start: unknown, end: unknown): string {
  const a = isEmptyValue(start) ? undefined : String(start)
  const b = isEmptyValue(end) ? undefined : String(end)
  if (a !== undefined && b !== undefined) return `${a} ~ ${b}`
  if (a !== undefined) return `≥ ${a}`
  if (b !== undefined) return `≤ ${b}`
  return ''
}

/** The display text of an item's value, '' when it holds none. */
export function valueText(item: FilterSchemaItem, entry: FilterItemEntry | undefined, state: FilterState): string {
  const keys = itemKeys(item)
  switch (item.type) {
    case 'cascader':
      return cascaderPath((entry?.options ?? []) as CascaderNode[], state, keys)
        .map((n) => n.label)
        .join(' / ')
    case 'select':
    case 'radio': {
      const v = getPath(state, keys[0] ?? '')
      return isEmptyValue(v) ? '' : optionLabels((entry?.options ?? []) as FilterOption[], v)
    }
    case 'input': {
      const v = getPath(state, keys[0] ?? '')
      return isEmptyValue(v) ? '' : String(v)
    }
    default:
      return rangeText(getPath(state, keys[0] ?? ''), getPath(state, keys[1] ?? ''))
  }
}

export type RangeCheck = { ok: true; start: number | undefined; end: number | undefined } | { ok: false; message: string }

function readBound(v: unknown): number | undefined {
  if (v === null || v === undefined || v === '') return undefined
  const n = typeof v === 'number' ? v : Number(v)
  return Number.isFinite(n) ? n : Number.NaN
}

/** Checks a number range before it is written; empty boxes mean no bound. */
export function checkNumberRange(item: FilterSchemaItem, rawStart: unknown, rawEnd: unknown, state: FilterState): RangeCheck {
  const start = readBound(rawStart)
  const end = readBound(rawEnd)
  const outside = (n: number | undefined) =>
    n !== undefined && (Number.isNaN(n) || (item.min !== undefined && n < item.min) || (item.max !== undefined && n > item.max))
  if (outside(start) || outside(end)) {
    return { ok: false, message: `请输入 ${item.min ?? '-∞'} ~ ${item.max ?? '+∞'} 之间的数字` }
  }
  if (start !== undefined && end !== undefined && item.validation) {
    const [a, b] = itemKeys(item)
    const probe = deepCopy(state)
    if (a) setPath(probe, a, start)
    if (b) setPath(probe, b, end)
    const verdict = item.validation(probe)
    if (verdict !== true) return { ok: false, message: typeof verdict === 'string' && verdict ? verdict : '区间范围无效' }
  }
  return { ok: true, start, end }
}

function addMonths(d: Date, months: number): Date {
  const target = new Date(d.getFullYear(), d.getMonth() + months, 1)
  const lastDay = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate()
  return new Date(target.getFullYear(), target.getMonth(), Math.min(d.getDate(), lastDay))
}

function dayOnly(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime()
}

/** With a start picked, days more than `months` months away from it (either side) cannot be picked. */
export function outsideMonths(start: Date | null, months: number | undefined, day: Date): boolean {
  if (!start || !months || months <= 0) return false
  const t = dayOnly(day)
  return t > dayOnly(addMonths(start, months)) || t < dayOnly(addMonths(start, -months))
}

/** A local date as YYYY-MM-DD. */
export function isoDate(d: Date): string {
  const p = (n: number) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`
}
