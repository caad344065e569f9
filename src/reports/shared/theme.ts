// Chart colours from the design tokens of the current theme, and a watch on theme switches.
import type { ChartPalette } from './charts'
import type { DataTone } from './metrics'

const TONE_VARS: Record<DataTone, string> = {
  blue: '--qc-mark-blue-fg',
  brand: '--qc-brand',
  cyan: '--qc-kind-cyan-fg',
  green: '--qc-mark-green-fg',
  grey: '--qc-mark-grey-solid',
  orange: '--qc-mark-orange-fg',
  pink: '--qc-mark-pink-fg',
  purple: '--qc-mark-purple-fg',
  yellow: '--qc-mark-yellow-solid',
}

const root = () => document.documentElement
const media = () => (typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: dark)') : null)

export function isDark(): boolean {
  return root().classList.contains('dark') || (!root().classList.contains('light') && media()?.matches === true)
}

export function currentPalette(): ChartPalette {
  const style = getComputedStyle(root())
  const read = (name: string) => style.getPropertyValue(name).trim()
  const data = Object.fromEntries(Object.entries(TONE_VARS).map(([tone, v]) => [tone, read(v)])) as Record<DataTone, string>
  return { data, card: read('--qc-surface'), border: read('--qc-line'), popover: read('--qc-surface'), muted: read('--qc-ink-muted') }
}

/** Calls back when the theme class of the document or the system scheme changes; returns the stop. */
export function watchTheme(changed: () => void): () => void {
  const observer = new MutationObserver(changed)
  observer.observe(root(), { attributes: true, attributeFilter: ['class'] })
  const m = media()
  m?.addEventListener('change', changed)
  return () => {
    observer.disconnect()
    m?.removeEventListener('change', changed)
  }
}
