// Finding games by name, pinyin or id, and the initial-letter tabs of the game list.
import { match } from 'pinyin-pro'

const LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'

function pinyinMatches(name: string, keyword: string): number[] | null {
  try {
    return match(name, keyword) as number[] | null
  } catch {
    return null
  }
}

/** The letter a game is filed under: its pinyin initial, else its first Latin letter, else "#". */
export function initialOf(name: string): string {
  const text = name.trim()
  for (const letter of LETTERS) if (pinyinMatches(text, letter.toLowerCase())?.[0] === 0) return letter
  const latin = /[A-Za-z]/.exec(text)
  return latin ? latin[0].toUpperCase() : '#'
}

export function matchesGame(game: { id: string; name: string }, keyword: string): boolean {
  const k = keyword.trim().toLowerCase()
  if (!k) return true
  if (game.name.toLowerCase().includes(k) || String(game.id).toLowerCase().includes(k)) return true
  return (pinyinMatches(game.name, k)?.length ?? 0) > 0
}

/** "全部" plus the sorted initials, or no tabs when all games share one initial. */
export function initialTabs(names: string[]): string[] {
  const initials = [...new Set(names.map(initialOf))].sort()
  return initials.length > 1 ? ['全部', ...initials] : []
}
