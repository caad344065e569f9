import { describe, expect, it } from 'vitest'
import { avatarInitial, avatarSrc, avatarView, BUILTIN_AVATARS } from '.'

describe('avatars', () => {
  it('ships twelve built-in pictures, 01 to 12, each its own', () => {
    expect(BUILTIN_AVATARS.map((a) => a.id)).toEqual(Array.from({ length: 12 }, (_, i) => `builtin:${String(i + 1).padStart(2, '0')}`))
    expect(new Set(BUILTIN_AVATARS.map((a) => a.src)).size).toBe(12)
  })
  const png = 'data:image/png;base64,iVBORw0KGgo='
  it.each([
    ['builtin:03', BUILTIN_AVATARS[2]!.src],
    ['builtin:13', ''],
    ['/api/v1/catalogue/images/x.png', '/api/v1/catalogue/images/x.png'],
    [png, png],
    ['data:image/jpeg;base64,/9j/4AAQ', 'data:image/jpeg;base64,/9j/4AAQ'],
    ['https://cdn.example.com/a.png', 'https://cdn.example.com/a.png'],
    // Anything else shows the initial: plain http, scripts, other data types, relative tricks.
    ['http://cdn.example.com/a.png', ''],
    ['javascript:alert(1)', ''],
    ['data:image/svg+xml;base64,PHN2Zz4=', ''],
    ['data:text/html;base64,PGI+', ''],
    ['//evil.example.com/a.png', ''],
    ['/api/v1/../../etc"onerror=x', ''],
    ['/api/v1/../admin', ''],
    ['', ''],
  ])('%j', (value, want) => expect(avatarSrc(value)).toBe(want))
  it.each([['wang', 'W'], ['', '用'], ['  李四', '李']])('initial of %j', (name, want) => expect(avatarInitial(name)).toBe(want))
  it('names the picture after its owner, "用户" without a name', () => {
    expect(avatarView('http://x/a.png', '王五')).toEqual({ src: '', initial: '王', alt: '王五的头像' })
    expect(avatarView(null, '')).toEqual({ src: '', initial: '用', alt: '用户的头像' })
  })
})
