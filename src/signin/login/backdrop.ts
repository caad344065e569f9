// Drifting dots behind the showcase, joined by faint lines when close together.

export const AREA_PER_DOT = 26_000
export const LINK_DISTANCE = 130
export const LINK_OPACITY = 0.18

export interface Dot {
  x: number
  y: number
  vx: number
  vy: number
}

/** One dot per 26 000 square (CSS) pixels of the area. */
export function dotCount(cssWidth: number, cssHeight: number): number {
  if (!(cssWidth > 0) || !(cssHeight > 0)) return 0
  return Math.round((cssWidth * cssHeight) / AREA_PER_DOT)
}

/** Opacity of the line between two dots, 0 when they are too far apart. */
export function linkOpacity(distance: number, maxDistance = LINK_DISTANCE): number {
  if (distance >= maxDistance) return 0
  return (1 - distance / maxDistance) * LINK_OPACITY
}

/**
 * Dots for a canvas of `width` × `height` device pixels. `ratio` is the display's pixel ratio:
 * the count follows the CSS area, the speed the device scale.
 */
export function createDots(width: number, height: number, ratio: number, random: () => number = Math.random): Dot[] {
  const n = dotCount(width / ratio, height / ratio)
  const dots: Dot[] = []
  for (let i = 0; i < n; i++) {
    const angle = random() * Math.PI * 2
    const speed = (0.15 + random() * 0.25) * ratio
    dots.push({ x: random() * width, y: random() * height, vx: Math.cos(angle) * speed, vy: Math.sin(angle) * speed })
  }
  return dots
}

/** Moves every dot one frame, bouncing off the edges. */
export function stepDots(dots: Dot[], width: number, height: number): void {
  for (const d of dots) {
    d.x += d.vx
    d.y += d.vy
    if (d.x < 0 || d.x > width) {
      d.vx = -d.vx
      d.x = Math.min(width, Math.max(0, d.x))
    }
    if (d.y < 0 || d.y > height) {
      d.vy = -d.vy
      d.y = Math.min(height, Math.max(0, d.y))
    }
  }
}

export interface Link {
  a: number
  b: number
  opacity: number
}

/** Every pair closer than `maxDistance`, with its line opacity. */
export function links(dots: readonly Dot[], maxDistance: number): Link[] {
  const out: Link[] = []
  const max2 = maxDistance * maxDistance
  for (let i = 0; i < dots.length; i++) {
    for (let j = i + 1; j < dots.length; j++) {
      const dx = dots[i]!.x - dots[j]!.x
      const dy = dots[i]!.y - dots[j]!.y
      const d2 = dx * dx + dy * dy
      if (d2 < max2) out.push({ a: i, b: j, opacity: linkOpacity(Math.sqrt(d2), maxDistance) })
    }
  }
  return out
}

export interface FrameScheduler {
  request(cb: () => void): number
  cancel(id: number): void
}

/** Calls `draw` once per frame until stopped. */
export function createFrameLoop(
  draw: () => void,
  frames: FrameScheduler = {
    request: (cb) => requestAnimationFrame(cb),
    cancel: (id) => cancelAnimationFrame(id),
  },
) {
  let id: number | null = null
  const tick = () => {
    draw()
    if (id !== null) id = frames.request(tick)
  }
  return {
    start() {
      if (id === null) id = frames.request(tick)
    },
    stop() {
      if (id !== null) frames.cancel(id)
      id = null
    },
    get running() {
      return id !== null
    },
  }
}
