import { describe, expect, it } from 'vitest'
import { resolveFieldSettings } from '../field-settings'
import { applyVendorRule, checkCover, checkIcon, createImageReader, toggleSetting } from './editor'

describe('fixed-field table', () => {
  const base = resolveFieldSettings(null)

  it('starts from the defaults: rebindAt hidden, password and realNameStatus required', () => {
    expect(base.rebindAt).toEqual({ required: false, visible: false })
    expect(base.password).toEqual({ required: true, visible: true })
    expect(base.realNameStatus).toEqual({ required: true, visible: true })
  })

  it.each([
    ['unticking 显示 hides a field that is not required', 'boundPhone', { required: false, visible: true }, 'visible', false, { required: false, visible: false }],
    ['ticking 入库必填 ticks 显示', 'notes', { required: false, visible: false }, 'required', true, { required: true, visible: true }],
    ['显示 is locked while required', 'password', { required: true, visible: true }, 'visible', false, { required: true, visible: true }],
    ['negotiable can never be required', 'negotiable', { required: false, visible: true }, 'required', true, { required: false, visible: true }],
  ] as const)('%s', (_n, key, start, column, on, expected) => {
    expect(toggleSetting({ ...base, [key]: start }, key, column, on)[key]).toEqual(expected)
  })

  it('the vendor 网易 requires uid on a new game; leaving it restores the default', () => {
    const s1 = applyVendorRule(base, '', ' 网易 ')
    expect(s1.uid).toEqual({ required: true, visible: true })
    expect(applyVendorRule(s1, '网易', '网易游戏').uid).toEqual({ required: false, visible: true })
    expect(applyVendorRule(s1, '网易', '网易')).toBe(s1)
  })
})

describe('image picks', () => {
  it.each([
    [{ type: 'image/png', size: 2_097_152 }, null, null],
    [{ type: 'image/png', size: 2_097_153 }, '请选择2MiB以内的PNG或JPEG图片', null],
    [{ type: 'image/webp', size: 10 }, '请选择2MiB以内的PNG或JPEG图片', null],
    [{ type: 'image/gif', size: 10 }, '请选择2MiB以内的PNG或JPEG图片', '请选择PNG、JPEG或WebP图片'],
    [{ type: 'image/jpeg', size: 5_242_881 }, '请选择2MiB以内的PNG或JPEG图片', '图片超过5MiB，无法上传'],
  ])('%o: icon %s, cover %s', (file, icon, cover) => {
    expect(checkIcon(file)).toBe(icon)
    expect(checkCover(file)).toBe(cover)
  })

  it('a slower earlier read never overwrites a later pick, and closing drops pending reads', async () => {
    const waits: Record<string, (v: string) => void> = {}
    const reader = createImageReader((b) => new Promise((ok) => (waits[(b as unknown as { n: string }).n] = ok)))
    let shown = ''
    const first = reader.pick({ n: 'a' } as unknown as Blob, (u) => (shown = u), () => undefined)
    const second = reader.pick({ n: 'b' } as unknown as Blob, (u) => (shown = u), () => undefined)
    waits.b!('B')
    await second
    waits.a!('A')
    await first
    expect(shown).toBe('B')
    const third = reader.pick({ n: 'c' } as unknown as Blob, (u) => (shown = u), () => undefined)
    reader.invalidate()
    waits.c!('C')
    await third
    expect(shown).toBe('B')
  })
})
