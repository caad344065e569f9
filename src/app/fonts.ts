// The Chinese web font is a fallback: where the system has one of the stack's CJK fonts, its
// sixteen-plus subsets (and their 100 @font-face rules) are never fetched.
export const SYSTEM_CJK_FONTS = ['PingFang SC', 'Microsoft YaHei', 'Noto Sans CJK SC'] as const

/** Width of a sample in the given CSS font; none where the page cannot measure text. */
export type MeasureText = (font: string) => number | undefined

export function canvasMeasure(): MeasureText {
  const context = document.createElement('canvas').getContext('2d')
  return (font) => {
    if (!context) return undefined
    context.font = font
    // Latin letters: a CJK font's own Latin glyphs differ from every generic family, whereas
    // its ideographs are all one em wide like any other's.
    return context.measureText('mmmmmmmmmmlli WQ 0123').width
  }
}

/** Whether a font of that family is installed: the sample changes width against two generic families. */
export function hasSystemFont(family: string, measure: MeasureText): boolean {
  return (['monospace', 'serif'] as const).some((generic) => {
    const plain = measure(`72px ${generic}`)
    const named = measure(`72px "${family}", ${generic}`)
    return plain !== undefined && named !== undefined && plain !== named
  })
}

export function needsCjkWebFont(measure: MeasureText): boolean {
  return !SYSTEM_CJK_FONTS.some((family) => hasSystemFont(family, measure))
}

export async function loadCjkWebFontWhereMissing(measure: MeasureText = canvasMeasure()): Promise<void> {
  if (needsCjkWebFont(measure)) await import('@fontsource-variable/noto-sans-sc')
}
