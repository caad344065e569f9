// The game editor's rules: the fixed-field table, the vendor rule for new games, and image picks.
import type { FieldSetting } from '../types'
import { GAME_FIELD_DEFINITIONS, resolveFieldSetting } from '../field-settings'

export type FieldSettings = Record<string, FieldSetting>

/** Unticking "显示" also clears "入库必填"; ticking "入库必填" also ticks "显示"; some can never be required. */
export function toggleSetting(settings: FieldSettings, key: string, column: 'visible' | 'required', on: boolean): FieldSettings {
  const def = GAME_FIELD_DEFINITIONS.find((d) => d.key === key)
  const cur = settings[key] ?? { required: false, visible: true }
  let next: FieldSetting
  if (column === 'visible') {
    if (cur.required && !on) return settings // locked while required
    next = { visible: on, required: on ? cur.required : false }
  } else {
    if (def?.noRequired) return settings
    next = { required: on, visible: on ? true : cur.visible }
  }
  return { ...settings, [key]: next }
}

/** For a new game: the vendor 网易 makes uid required; leaving it returns uid to its default. */
export function applyVendorRule(settings: FieldSettings, oldVendor: string, newVendor: string): FieldSettings {
  const was = oldVendor.trim() === '网易'
  const is = newVendor.trim() === '网易'
  if (is && !was) return { ...settings, uid: { required: true, visible: true } }
  if (was && !is) return { ...settings, uid: resolveFieldSetting(null, 'uid') }
  return settings
}

export const ICON_MAX_BYTES = 2_097_152
export const COVER_MAX_BYTES = 5_242_880

/** The message refusing a picked image, or null when it may be read. */
export function checkIcon(file: { type: string; size: number }): string | null {
  return (file.type === 'image/png' || file.type === 'image/jpeg') && file.size <= ICON_MAX_BYTES
    ? null
    : '请选择2MiB以内的PNG或JPEG图片'
}

export function checkCover(file: { type: string; size: number }): string | null {
  if (!['image/png', 'image/jpeg', 'image/webp'].includes(file.type)) return '请选择PNG、JPEG或WebP图片'
  if (file.size > COVER_MAX_BYTES) return '图片超过5MiB，无法上传'
  return null
}

/** Reads picks into data: URLs; a slower earlier read never overwrites a later pick. */
export function createImageReader(read: (file: Blob) => Promise<string>) {
  let seq = 0
  return {
    async pick(file: Blob, apply: (url: string) => void, fail: () => void): Promise<void> {
      const at = ++seq
      try {
        const url = await read(file)
        if (at === seq) apply(url)
      } catch {
        if (at === seq) fail()
      }
    },
    invalidate(): void {
      seq++
    },
  }
}

export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((ok, fail) => {
    const r = new FileReader()
    r.onload = () => (typeof r.result === 'string' ? ok(r.result) : fail(new Error('unreadable')))
    r.onerror = () => fail(r.error ?? new Error('unreadable'))
    r.readAsDataURL(file)
  })
}
