// "/games?section=…" is an old way to reach the pages of the games section; it leads to the page
// the section names (the games list for an unknown one) and loses the key.
import type { RouteRule } from '@/core/manifest'

export const GAMES_SECTIONS: Readonly<Record<string, string>> = {
  games: '/games',
  'game-servers': '/game-servers',
}

export const gamesSection: RouteRule = (to) => {
  if (to.path !== '/games' || to.query.section === undefined) return undefined
  const section = to.query.section
  const path = (typeof section === 'string' && GAMES_SECTIONS[section]) || '/games'
  const { section: _dropped, ...rest } = to.query
  return { path, query: rest, hash: to.hash, replace: true }
}
