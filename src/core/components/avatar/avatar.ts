// Avatars: an image address, or one of the twelve built-in pictures behind "builtin:01" … "builtin:12".
// The built-in ones are drawn here as small SVGs (a tinted disc with a simple figure), so they ship
// inside the program and need no request.

const TINTS = [
  ['#dbeafe', '#2563eb'], ['#dcfce7', '#16a34a'], ['#fef3c7', '#d97706'], ['#fce7f3', '#db2777'],
  ['#ede9fe', '#7c3aed'], ['#cffafe', '#0891b2'], ['#fee2e2', '#dc2626'], ['#e0e7ff', '#4f46e5'],
  ['#ecfccb', '#65a30d'], ['#ffedd5', '#ea580c'], ['#f1f5f9', '#475569'], ['#fae8ff', '#c026d3'],
] as const

// One figure per avatar: a head and shoulders, varied by hair and ornament.
function figure(n: number, ink: string): string {
  const head = `<circle cx="48" cy="40" r="16" fill="${ink}"/>`
  const body = `<path d="M18 88c2-18 14-28 30-28s28 10 30 28z" fill="${ink}"/>`
  const extras = [
    '',
    `<rect x="30" y="20" width="36" height="8" rx="4" fill="${ink}"/>`,
    `<circle cx="48" cy="20" r="7" fill="${ink}"/>`,
    `<path d="M30 34c0-14 36-14 36 0z" fill="${ink}" opacity=".6"/>`,
    `<circle cx="74" cy="22" r="6" fill="${ink}" opacity=".5"/>`,
    `<rect x="40" y="62" width="16" height="6" rx="3" fill="#fff" opacity=".7"/>`,
  ]
  return head + body + extras[n % extras.length]
}

function svg(n: number): string {
  const [paper, ink] = TINTS[n % TINTS.length]!
  const text =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 96 96">` +
    `<rect width="96" height="96" rx="48" fill="${paper}"/>${figure(n, ink)}</svg>`
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(text)}`
}

export interface BuiltinAvatar {
  id: string
  label: string
  src: string
}

export const BUILTIN_AVATARS: readonly BuiltinAvatar[] = TINTS.map((_, i) => {
  const n = String(i + 1).padStart(2, '0')
  return { id: `builtin:${n}`, label: `内置头像${i + 1}`, src: svg(i) }
})

// Only these draw as an image: other addresses (plain http, script or file links, other data types)
// would load outside content or run nothing useful, so the initial shows instead.
const DATA_IMAGE = /^data:image\/(png|jpeg);base64,[A-Za-z0-9+/=\s]+$/i
const SERVICE_IMAGE = /^\/api\/v1\/[A-Za-z0-9/_.-]+$/

/** The address to draw an avatar value with; "" when there is none (the initial is shown instead). */
export function avatarSrc(avatar: string | undefined | null): string {
  const value = (avatar ?? '').trim()
  if (!value) return ''
  if (value.startsWith('builtin:')) return BUILTIN_AVATARS.find((a) => a.id === value)?.src ?? ''
  if (DATA_IMAGE.test(value) || (SERVICE_IMAGE.test(value) && !value.includes('..'))) return value
  try {
    return new URL(value).protocol === 'https:' ? value : ''
  } catch {
    return ''
  }
}

export interface AvatarView {
  /** The image to draw, or "" for the initial. */
  src: string
  initial: string
  alt: string
}

/** What an avatar shows for a value and its owner's name. */
export function avatarView(avatar: string | undefined | null, name: string | undefined | null): AvatarView {
  const shown = (name ?? '').trim()
  return { src: avatarSrc(avatar), initial: avatarInitial(shown), alt: `${shown || '用户'}的头像` }
}

/** The first character of the name, upper-cased, or "用" for no name. */
export function avatarInitial(name: string | undefined | null): string {
  const first = [...(name ?? '').trim()][0]
  return first ? first.toUpperCase() : '用'
}
