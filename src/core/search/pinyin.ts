// The pinyin library is large; it is fetched the first time the search needs it.
import type { PinyinForms, PinyinOf } from './match'

let loading: Promise<PinyinOf> | null = null

function forms(lib: typeof import('pinyin-pro')): PinyinOf {
  const cache = new Map<string, PinyinForms>()
  const squash = (parts: string[]) => parts.join('').replace(/\s+/gu, '').toLowerCase()
  return (text) => {
    let f = cache.get(text)
    if (!f) {
      f = {
        full: squash(lib.pinyin(text, { toneType: 'none', type: 'array' })),
        initials: squash(lib.pinyin(text, { pattern: 'first', toneType: 'none', type: 'array' })),
      }
      cache.set(text, f)
    }
    return f
  }
}

export function loadPinyin(): Promise<PinyinOf> {
  loading ??= import('pinyin-pro').then(forms).catch((e) => {
    loading = null
    throw e
  })
  return loading
}
