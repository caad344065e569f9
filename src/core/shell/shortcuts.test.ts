import { describe, expect, it, vi } from 'vitest'
import { isMacUserAgent, keysText, matchShortcut, onShortcut, runShortcut, shortcutList, type KeyInput } from './shortcuts'

const none = { metaKey: false, ctrlKey: false, altKey: false, shiftKey: false }
const press = (key: string, code: string, mods: Partial<KeyInput> = {}): KeyInput => ({ key, code, ...none, ...mods })

describe('shortcut keys', () => {
  const pc = { mac: false, canEnterAccount: true }
  const mac = { mac: true, canEnterAccount: true }
  it.each([
    ['Ctrl+K', press('k', 'KeyK', { ctrlKey: true }), pc, 'search'],
    ['Ctrl+K with caps lock', press('K', 'KeyK', { ctrlKey: true }), pc, 'search'],
    ['Meta+K on a PC', press('k', 'KeyK', { metaKey: true }), pc, null],
    ['Command+K', press('k', 'KeyK', { metaKey: true }), mac, 'search'],
    ['Ctrl+K on a Mac', press('k', 'KeyK', { ctrlKey: true }), mac, null],
    ['Alt+N', press('n', 'KeyN', { altKey: true }), pc, 'entry'],
    ['Option+N (dead key)', press('Dead', 'KeyN', { altKey: true }), mac, 'entry'],
    ['Alt+N without the right', press('n', 'KeyN', { altKey: true }), { mac: false, canEnterAccount: false }, null],
    ['Ctrl+/', press('/', 'Slash', { ctrlKey: true }), pc, 'help'],
    ['Command+/', press('/', 'Slash', { metaKey: true }), mac, 'help'],
    ['Ctrl+Shift+/', press('?', 'Slash', { ctrlKey: true, shiftKey: true }), pc, null],
    ['Ctrl+Alt+/', press('/', 'Slash', { ctrlKey: true, altKey: true }), pc, null],
    ['Ctrl+/ while composing', press('/', 'Slash', { ctrlKey: true, isComposing: true }), pc, null],
    ['plain k', press('k', 'KeyK'), pc, null],
  ])('%s', (_name, e, ctx, id) => {
    expect(matchShortcut(e, ctx)).toBe(id)
  })

  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', true],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36', false],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', false],
  ])('Mac user agent %s → %s', (ua, mac) => {
    expect(isMacUserAgent(ua)).toBe(mac)
  })
})

describe('shortcut list', () => {
  it('names the keys for the machine and lists the entry only when it is offered', () => {
    const pc = shortcutList({ mac: false, canEnterAccount: false })
    expect(pc.map((s) => [s.label, keysText(s.keys)])).toEqual([
      ['快速搜索', 'Ctrl+K'],
      ['查看快捷键', 'Ctrl+/'],
    ])
    const mac = shortcutList({ mac: true, canEnterAccount: true })
    expect(mac.map((s) => keysText(s.keys))).toEqual(['Command+K', 'Option+N', 'Command+/'])
    expect(mac[1]!.description).toBe('在任意页面打开录入弹窗，只填基础信息即可保存入库')
  })
})

describe('shortcut handlers', () => {
  it('runs the feature that took the shortcut and forgets it when it leaves', () => {
    expect(runShortcut('search')).toBe(false)
    const h = vi.fn()
    const off = onShortcut('search', h)
    expect(runShortcut('search')).toBe(true)
    expect(h).toHaveBeenCalledOnce()
    off()
    expect(runShortcut('search')).toBe(false)
  })
})
