import { describe, expect, it } from 'vitest'
import {
  afterSignIn,
  loadRemembered,
  MAX_REMEMBERED,
  parseRemembered,
  REMEMBER_TTL_MS,
  REMEMBERED_KEY,
  suggestions,
  type KeyValueStorage,
} from './remembered'

const NOW = 1_800_000_000_000

function memoryStorage(initial?: string): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map<string, string>()
  if (initial !== undefined) data.set(REMEMBERED_KEY, initial)
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  }
}

describe('parseRemembered', () => {
  it.each([
    ['missing', null, []],
    ['not JSON', '{oops', []],
    ['a number', '42', []],
    ['null', 'null', []],
    ['a lone object', JSON.stringify({ username: 'a', expires: NOW + 1 }), ['a']],
    [
      'entries of the wrong shape or expired',
      JSON.stringify([
        { username: 'ok', expires: NOW + 1 },
        { username: 'past', expires: NOW - 1 },
        { username: 'now', expires: NOW },
        { username: 7, expires: NOW + 1 },
        { username: 'text-expiry', expires: String(NOW + 1) },
        { username: 'no-expiry' },
        null,
        'plain',
      ]),
      ['ok'],
    ],
  ])('%s', (_label, raw, names) => {
    expect(parseRemembered(raw, NOW).map((e) => e.username)).toEqual(names)
  })
})

describe('loadRemembered', () => {
  it('writes back only what still counts', () => {
    const s = memoryStorage(JSON.stringify([
      { username: 'old', expires: NOW - 5 },
      { username: 'fresh', expires: NOW + 5, extra: true },
    ]))
    expect(loadRemembered(s, NOW)).toEqual([{ username: 'fresh', expires: NOW + 5 }])
    expect(JSON.parse(s.data.get(REMEMBERED_KEY)!)).toEqual([{ username: 'fresh', expires: NOW + 5 }])
  })

  it('removes the key when nothing is left', () => {
    const s = memoryStorage(JSON.stringify([{ username: 'old', expires: NOW - 5 }]))
    expect(loadRemembered(s, NOW)).toEqual([])
    expect(s.data.has(REMEMBERED_KEY)).toBe(false)
  })

  it('treats a storage that throws as empty', () => {
    const broken: KeyValueStorage = {
      getItem: () => {
        throw new Error('denied')
      },
      setItem: () => {
        throw new Error('denied')
      },
      removeItem: () => {
        throw new Error('denied')
      },
    }
    expect(loadRemembered(broken, NOW)).toEqual([])
  })
})

describe('afterSignIn', () => {
  it('keeps the five most recent of six remembered sign-ins', () => {
    let list: ReturnType<typeof afterSignIn> = []
    for (const [i, name] of ['u1', 'u2', 'u3', 'u4', 'u5', 'u6'].entries()) list = afterSignIn(list, name, true, NOW + i)
    expect(list.map((e) => e.username)).toEqual(['u6', 'u5', 'u4', 'u3', 'u2'])
    expect(list).toHaveLength(MAX_REMEMBERED)
    expect(list[0]!.expires).toBe(NOW + 5 + 1_296_000_000)
  })

  it('moves a name signed in again to the front with a new expiry', () => {
    const list = [
      { username: 'a', expires: NOW + 1 },
      { username: 'b', expires: NOW + 2 },
    ]
    expect(afterSignIn(list, 'b', true, NOW)).toEqual([
      { username: 'b', expires: NOW + REMEMBER_TTL_MS },
      { username: 'a', expires: NOW + 1 },
    ])
  })

  it('forgets the name when signing in without remembering', () => {
    const list = [
      { username: 'a', expires: NOW + 1 },
      { username: 'b', expires: NOW + 2 },
    ]
    expect(afterSignIn(list, 'a', false, NOW)).toEqual([{ username: 'b', expires: NOW + 2 }])
  })
})

describe('suggestions', () => {
  const names = ['merchant', 'Clerk', 'multi']
  it.each([
    ['empty text shows all', '', names],
    ['blank text shows all', '   ', names],
    ['an exact name shows all', 'multi', names],
    ['an exact name in other case shows all', 'clerk', names],
    ['a fragment filters ignoring case', ' M ', ['merchant', 'multi']],
    ['a fragment in capitals', 'LER', ['Clerk']],
    ['no match gives nothing', 'zz', []],
  ])('%s', (_label, typed, expected) => {
    expect(suggestions(names, typed)).toEqual(expected)
  })
})
