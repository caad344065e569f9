import { describe, expect, it } from 'vitest'
import { initialOf, initialTabs, matchesGame } from './search'

describe('game search', () => {
  it.each([
    ['三角洲行动', 'S'],
    ['  王者荣耀', 'W'],
    ['Apex英雄', 'A'],
    ['123', '#'],
  ])('%s is filed under %s', (name, letter) => expect(initialOf(name)).toBe(letter))

  it.each([
    ['sjz', true],
    ['sanjiao', true],
    ['三角', true],
    ['G7', true],
    ['wz', false],
  ])('keyword %s matches 三角洲行动 (id g7): %s', (k, ok) => expect(matchesGame({ id: 'g7', name: '三角洲行动' }, k)).toBe(ok))

  it('offers initial tabs only when games have more than one initial', () => {
    expect(initialTabs(['三角洲行动', '原神', 'Apex'])).toEqual(['全部', 'A', 'S', 'Y'])
    expect(initialTabs(['三角洲行动', '三国杀'])).toEqual([])
  })
})
