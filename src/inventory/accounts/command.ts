// The search-and-condition box: reading ranges and codes from typed text, and its suggestions.

export interface Range {
  min?: string
  max?: string
}

const NUM = String.raw`(\d+(?:\.\d+)?)`
const PLUS = new RegExp(String.raw`^${NUM}\s*\+$`)
const SPAN = new RegExp(String.raw`^${NUM}?\s*[-~～到至]\s*${NUM}?$`)

/** "100-500", "200+", "-300", "100到500", "100 ～ 500"; null when the text is no range or min > max. */
export function parseRange(text: string): Range | null {
  const t = text.trim()
  const plus = PLUS.exec(t)
  if (plus) return { min: plus[1] }
  const span = SPAN.exec(t)
  if (!span) return null
  const [, min, max] = span
  if (min === undefined && max === undefined) return null
  if (min !== undefined && max !== undefined && Number(min) > Number(max)) return null
  const r: Range = {}
  if (min !== undefined) r.min = min
  if (max !== undefined) r.max = max
  return r
}

/** The range as chips write it. */
export function rangeLabel(r: Range): string {
  if (r.min !== undefined && r.max !== undefined) return `${r.min} ~ ${r.max}`
  if (r.min !== undefined) return `≥ ${r.min}`
  return `≤ ${r.max}`
}

/** Codes pasted as one text: split on spaces, commas (either width) and newlines, duplicates dropped. */
export function splitCodes(text: string): string[] {
  const seen = new Set<string>()
  for (const part of text.split(/[\s,，、;；]+/)) if (part) seen.add(part)
  return [...seen]
}

export interface SuggestionSource {
  ranges: { label: string; fields: [string, string] }[]
  cascades: { label: string; nodes: { path: string[]; values: Record<string, string> }[] }[]
  selects: { label: string; field: string; options: { value: string; label: string; disabled?: boolean }[] }[]
}

export interface Suggestion {
  group: string
  label: string
  values: Record<string, string>
  /** Keys emptied by the suggestion (the other bound of a one-sided range, the cascade's deeper keys). */
  clears?: string[]
}

export function suggestions(text: string, source: SuggestionSource): Suggestion[] {
  const t = text.trim()
  if (!t) return []
  const needle = t.toLowerCase()
  const out: Suggestion[] = []
  const range = parseRange(t)
  if (range) {
    for (const r of source.ranges) {
      const values: Record<string, string> = {}
      const clears: string[] = []
      if (range.min !== undefined) values[r.fields[0]] = range.min
      else clears.push(r.fields[0])
      if (range.max !== undefined) values[r.fields[1]] = range.max
      else clears.push(r.fields[1])
      out.push({ group: '数值区间', label: `${r.label} ${rangeLabel(range)}`, values, clears })
    }
  }
  for (const c of source.cascades) {
    const hits = c.nodes.filter((n) => (n.path[n.path.length - 1] ?? '').toLowerCase().includes(needle)).slice(0, 5)
    for (const n of hits) {
      const cleared = Object.keys(c.nodes.reduce((acc, x) => Object.assign(acc, x.values), {} as Record<string, string>)).filter(
        (k) => !(k in n.values),
      )
      out.push({ group: c.label, label: n.path.join(' / '), values: n.values, clears: cleared })
    }
  }
  for (const s of source.selects) {
    const hits = s.options.filter((o) => !o.disabled && o.label.toLowerCase().includes(needle)).slice(0, 3)
    for (const o of hits) out.push({ group: s.label, label: o.label, values: { [s.field]: o.value } })
  }
  const cut = out.slice(0, 10)
  cut.push({ group: '搜索', label: `编号、手机号、UID、账号、标题含「${t}」`, values: { q: t } })
  return cut
}

/** Moves the highlight cyclically. */
export function moveHighlight(current: number, count: number, step: 1 | -1): number {
  if (count <= 0) return -1
  if (current < 0) return step === 1 ? 0 : count - 1
  return (current + step + count) % count
}

/**
 * How many chips fit on the line: all of them when they do, else as many as leave room for the "+N" chip.
 * `widths` are the chips' widths; `gap` is the space between neighbours.
 */
export function fitCount(widths: number[], available: number, gap: number, moreWidth: number): number {
  const used = (n: number) => widths.slice(0, n).reduce((s, w) => s + w + gap, 0)
  if (used(widths.length) <= available) return widths.length
  let n = widths.length - 1
  while (n > 0 && used(n) + moreWidth > available) n--
  return n
}
