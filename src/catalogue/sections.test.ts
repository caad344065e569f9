import { describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { gamesSection } from './sections'

const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { render: () => null } }] })

describe('the games section\'s old addresses', () => {
  it.each([
    ['a known section', '/games?section=game-servers&q=1#x', { path: '/game-servers', query: { q: '1' }, hash: '#x' }],
    ['an unknown section', '/games?section=zzz&q=1', { path: '/games', query: { q: '1' }, hash: '' }],
    ['an empty section', '/games?section=', { path: '/games', query: {}, hash: '' }],
  ])('%s leads to its page without the key', (_case, address, target) => {
    expect(gamesSection(router.resolve(address))).toEqual({ ...target, replace: true })
  })

  it.each(['/games', '/games?q=1', '/game-servers?section=games'])('leaves %s alone', (address) => {
    expect(gamesSection(router.resolve(address))).toBeUndefined()
  })
})
