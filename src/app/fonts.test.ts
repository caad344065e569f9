import { describe, expect, it } from 'vitest'
import { hasSystemFont, needsCjkWebFont, type MeasureText } from './fonts'

// A fake text measure: generic families have fixed widths; an installed family has its own.
function measureWith(installed: Record<string, number>): MeasureText {
  const generic: Record<string, number> = { monospace: 600, serif: 480 }
  return (font) => {
    const named = /"([^"]+)"/.exec(font)?.[1]
    if (named && installed[named] !== undefined) return installed[named]
    return generic[font.split(' ').pop()!]
  }
}

describe('system CJK font detection', () => {
  it.each<{ installed: Record<string, number>; needsWebFont: boolean }>([
    { installed: {}, needsWebFont: true },
    { installed: { 'Noto Sans CJK SC': 530 }, needsWebFont: false },
    { installed: { 'Microsoft YaHei': 600 }, needsWebFont: false }, // as wide as monospace, not as serif
    { installed: { 'Some Other Font': 512 }, needsWebFont: true },
  ])('with $installed the web font is needed: $needsWebFont', ({ installed, needsWebFont }) => {
    expect(needsCjkWebFont(measureWith(installed))).toBe(needsWebFont)
  })

  it('cannot tell without a measure and then fetches the web font', () => {
    expect(hasSystemFont('PingFang SC', () => undefined)).toBe(false)
    expect(needsCjkWebFont(() => undefined)).toBe(true)
  })
})
