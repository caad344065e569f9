// The desktop window around the shell, under Xvfb with a window manager: fixed 800 x 600 for
// sign-in, maximized with a minimum of 1152 x 720 inside the workbench, back when the session ends,
// and left where it is when sign-in moves to registration.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { baseUrl, demoPassword, resetService } from './harness'

const root = resolve(import.meta.dirname, '../..')
const hostBinary = process.env.QC_HOST_BIN ?? join(root, 'build/bin/qingchuan-workbench')
const SCREEN = { width: 1920, height: 1080 }

interface Geometry {
  x: number
  y: number
  width: number
  height: number
}

let display = ''
const children: ChildProcess[] = []
let work = ''

function x11(cmd: string, args: string[]): string {
  return execFileSync(cmd, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' })
}

function windowId(): string | null {
  try {
    return x11('xdotool', ['search', '--onlyvisible', '--class', 'qingchuan-workbench']).split('\n')[0]?.trim() || null
  } catch {
    return null
  }
}

function geometry(wid: string): Geometry {
  const info = x11('xwininfo', ['-id', wid])
  const num = (label: string) => Number(new RegExp(`${label}:\\s*(-?\\d+)`).exec(info)?.[1])
  return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height') }
}

function sizeHints(wid: string): { min?: string; max?: string } {
  const hints = x11('xprop', ['-id', wid, 'WM_NORMAL_HINTS'])
  return {
    min: /minimum size: (\d+ by \d+)/.exec(hints)?.[1],
    max: /maximum size: (\d+ by \d+)/.exec(hints)?.[1],
  }
}

async function until<T>(what: string, probe: () => T | null | undefined | false, timeout = 20_000): Promise<T> {
  const end = Date.now() + timeout
  let last: T | null | undefined | false = null
  while (Date.now() < end) {
    last = probe()
    if (last) return last
    await new Promise((r) => setTimeout(r, 200))
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`)
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

function centred(g: Geometry): boolean {
  // The window manager's frame adds a title bar above and a border around the client area.
  return Math.abs(g.x - (SCREEN.width - g.width) / 2) <= 4 && Math.abs(g.y - (SCREEN.height - g.height) / 2) <= 24
}

function shot(name: string): string {
  const file = join(tmpdir(), `qc-e2e-${name}.png`)
  x11('import', ['-window', 'root', file])
  return file
}

/** Pixels that differ between two crops of the screen. */
function changedPixels(a: string, b: string, g: Geometry): number {
  const crop = `${g.width / 2}x${g.height}+${g.x + g.width / 2}+${g.y}`
  try {
    execFileSync('compare', ['-metric', 'AE', '-extract', crop, a, b, 'null:'], { encoding: 'utf8', stdio: 'pipe' })
    return 0
  } catch (e) {
    // compare exits 1 when the images differ and reports the count on stderr
    return Number(String((e as { stderr?: string }).stderr ?? '').trim().split(/\s/)[0])
  }
}

/**
 * Where the lowest link of the sign-in panel is: the registration link under the sign-in button.
 * Found by its colour, so the test follows the panel's layout instead of fixed coordinates.
 */
function lowestLink(file: string, g: Geometry): { x: number; y: number } | null {
  const left = g.x + g.width / 2
  const w = g.width / 2
  const raw = execFileSync('convert', [file, '-crop', `${w}x${g.height}+${left}+${g.y}`, '+repage', '-depth', '8', 'rgb:-'])
  const rows: { y: number; xs: number[] }[] = []
  for (let y = 0; y < g.height; y++) {
    const xs: number[] = []
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 3
      const [r, gr, b] = [raw[i]!, raw[i + 1]!, raw[i + 2]!]
      if (b > 200 && r < 150 && gr > 110 && gr < 200) xs.push(x)
    }
    // a filled button has a blue row across its width; link text has a few blue pixels
    if (xs.length >= 2 && xs.length < w / 3) rows.push({ y, xs })
  }
  let end = rows.length - 1
  if (end < 0) return null
  let start = end
  while (start > 0 && rows[start - 1]!.y >= rows[start]!.y - 3) start--
  const band = rows.slice(start, end + 1)
  const xs = band.flatMap((r) => r.xs)
  end = band.length
  return {
    x: left + Math.round(xs.reduce((a, b) => a + b, 0) / xs.length),
    y: g.y + Math.round((band[0]!.y + band[end - 1]!.y) / 2),
  }
}

beforeAll(async () => {
  if (!existsSync(hostBinary)) throw new Error(`desktop host not built: ${hostBinary} (run make build)`)
  await resetService()
  work = mkdtempSync(join(tmpdir(), 'qc-window-'))
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  })
  children.push(xvfb)
  display = await new Promise<string>((ok, fail) => {
    let out = ''
    xvfb.stdio[3]!.on('data', (c: Buffer) => {
      out += c.toString()
      if (out.includes('\n')) ok(`:${out.trim()}`)
    })
    xvfb.once('exit', (code) => fail(new Error(`Xvfb exited with ${code}`)))
  })
  const env = { ...process.env, DISPLAY: display, NO_AT_BRIDGE: '1' }
  children.push(spawn('openbox', [], { env, stdio: 'ignore' }))
  await until('the window manager', () => {
    try {
      // the check window comes first; activation works once the supported list names it
      return (
        x11('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).includes('window') &&
        x11('xprop', ['-root', '_NET_SUPPORTED']).includes('_NET_ACTIVE_WINDOW')
      )
    } catch {
      return false
    }
  })
  children.push(
    spawn(hostBinary, ['--service', baseUrl(), '--data-dir', join(work, 'data'), '--url', '/login', '--no-launch'], {
      env,
      stdio: 'ignore',
    }),
  )
})

afterAll(() => {
  for (const c of children.reverse()) c.kill('SIGTERM')
  if (work) rmSync(work, { recursive: true, force: true })
})

describe('desktop window', () => {
  it('keeps sign-in at 800 x 600, maximizes the workbench and returns when the session ends', async () => {
    const wid = await until('the window', windowId)
    const signIn = await until('the sign-in arrangement', () => {
      const g = geometry(wid)
      return g.width === 800 && g.height === 600 && centred(g) && sizeHints(wid).max === '800 by 600' && g
    })
    expect(sizeHints(wid)).toEqual({ min: '800 by 600', max: '800 by 600' })
    await sleep(1500)
    shot('window-signin')

    // Sign in with the keyboard: the account field is the first stop, the password the next.
    await until('the window to take the focus', () => {
      try {
        x11('xdotool', ['windowactivate', '--sync', wid])
        return true
      } catch {
        return false
      }
    })
    x11('xdotool', ['key', 'Tab'])
    x11('xdotool', ['type', '--delay', '20', 'merchant'])
    x11('xdotool', ['key', 'Tab'])
    await sleep(300)
    x11('xdotool', ['type', '--delay', '20', demoPassword()])
    x11('xdotool', ['key', 'Return'])

    const workbench = await until('the workbench arrangement', () => {
      const g = geometry(wid)
      return g.width > 1152 && g.height > 720 && sizeHints(wid).min === '1152 by 720' && g
    })
    expect(workbench.width).toBeGreaterThanOrEqual(SCREEN.width - 4)
    expect(sizeHints(wid).min).toBe('1152 by 720')
    expect(sizeHints(wid).max).toBeUndefined()
    await sleep(1500)
    shot('window-shell')

    // End the session from outside with the host's own cookie; the shell's next call finds it gone.
    const jar = readFileSync(join(work, 'data', 'cookies.txt'), 'utf8')
    const cookie = jar
      .split('\n')
      .map((l) => l.split('\t'))
      .find((f) => f.length >= 7 && f[5] === 'qc_session')
    expect(cookie).toBeDefined()
    const out = await fetch(`${baseUrl()}/api/v1/auth/logout`, {
      method: 'POST',
      headers: { Cookie: `qc_session=${cookie![6]}`, 'X-QC-Client': 'workbench' },
    })
    expect(out.ok).toBe(true)
    // the arrangement runs step by step: wait for its last steps (fixed size, centred) too
    const back = await until(
      'the sign-in arrangement again',
      () => {
        const g = geometry(wid)
        return g.width === 800 && g.height === 600 && centred(g) && sizeHints(wid).max === '800 by 600' && g
      },
      25_000,
    )
    expect(back).toEqual(signIn)
    expect(sizeHints(wid)).toEqual({ min: '800 by 600', max: '800 by 600' })

    // From sign-in to registration the window stays exactly where it is.
    await sleep(1500)
    const before = shot('window-expired')
    const link = lowestLink(before, back)
    expect(link).not.toBeNull()
    x11('xdotool', ['mousemove', String(link!.x), String(link!.y), 'click', '1'])
    await sleep(1500)
    const after = shot('window-register')
    expect(changedPixels(before, after, back)).toBeGreaterThan(5000)
    expect(geometry(wid)).toEqual(back)
  })
})
