export interface Segment {
  text: string
  hit: boolean
}

/** Splits text so every occurrence of a term is a hit: case-insensitive, earliest first, then longest. */
export function highlightSegments(text: string, terms: readonly string[]): Segment[] {
  const lower = text.toLowerCase()
  const wanted = terms.map((t) => t.toLowerCase()).filter(Boolean)
  const out: Segment[] = []
  let at = 0
  while (at < text.length) {
    let best = -1
    let len = 0
    for (const t of wanted) {
      const i = lower.indexOf(t, at)
      if (i >= 0 && (best < 0 || i < best || (i === best && t.length > len))) {
        best = i
        len = t.length
      }
    }
    if (best < 0) break
    if (best > at) out.push({ text: text.slice(at, best), hit: false })
    out.push({ text: text.slice(best, best + len), hit: true })
    at = best + len
  }
  if (at < text.length) out.push({ text: text.slice(at), hit: false })
  return out
}
