// Matching menu candidates against the typed query, by text and by pinyin.
import type { MenuCandidate } from './candidates'

export interface PinyinForms {
  /** the full syllables run together, lower case */
  full: string
  /** the first letters, lower case */
  initials: string
}

export type PinyinOf = (text: string) => PinyinForms

export const MAX_QUERY_LENGTH = 100

/** Trimmed, lower-cased and split at white space. */
export function queryTerms(query: string): string[] {
  return query.trim().toLowerCase().split(/\s+/u).filter(Boolean)
}

export function matchMenu<T extends MenuCandidate>(candidates: readonly T[], query: string, pinyinOf?: PinyinOf | null): T[] {
  const terms = queryTerms(query)
  if (!terms.length) return []
  const trimmed = query.trim().toLowerCase()
  const hits = candidates.filter((c) => {
    const text = `${c.label} ${c.description} ${c.path}`.toLowerCase()
    const py = pinyinOf ? pinyinOf(`${c.label} ${c.description}`) : null
    return terms.every((t) => text.includes(t) || (!!py && (py.full.includes(t) || py.initials.includes(t))))
  })
  const exact = hits.findIndex((c) => c.label.toLowerCase() === trimmed)
  if (exact > 0) hits.unshift(...hits.splice(exact, 1))
  return hits
}
