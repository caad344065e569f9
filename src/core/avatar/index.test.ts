import { describe, expect, it } from 'vitest'
import { avatarInitial, avatarSrc, BUILTIN_AVATARS } from '.'

describe('avatars', () => {
  it('ships twelve built-in pictures, 01 to 12, each its own', () => {
    expect(BUILTIN_AVATARS.map((a) => a.id)).toEqual(Array.from({ length: 12 }, (_, i) => `builtin:${String(i + 1).padStart(2, '0')}`))
    expect(new Set(BUILTIN_AVATARS.map((a) => a.src)).size).toBe(12)
  })
  it.each([
    ['builtin:03', BUILTIN_AVATARS[2]!.src],
    ['builtin:13', ''],
    ['/api/v1/catalogue/images/x.png', '/api/v1/catalogue/images/x.png'],
    ['', ''],
  ])('%j', (value, want) => expect(avatarSrc(value)).toBe(want))
  it.each([['wang', 'W'], ['', '用'], ['  李四', '李']])('initial of %j', (name, want) => expect(avatarInitial(name)).toBe(want))
})
