// Shared helpers of the browser tests: one Chromium per file, the service's test controls, and
// signing in through the page itself.
import { existsSync } from 'node:fs'
import { afterAll, beforeAll, expect, inject } from 'vitest'
import { chromium, type Browser, type BrowserContext, type Locator, type Page } from 'playwright-core'

/** The service of this worker: global setup starts one per worker. */
export function baseUrl(): string {
  const urls = inject('baseUrls')
  const worker = Number(process.env.VITEST_POOL_ID ?? '1')
  return urls[(Math.max(1, worker) - 1) % urls.length]!
}
export const demoPassword = (): string => inject('demoPassword')

function chromiumPath(): string {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH
  for (const dir of (process.env.PATH ?? '').split(':')) {
    const p = `${dir}/chromium`
    if (dir && existsSync(p)) return p
  }
  return '/usr/bin/chromium'
}

export async function control(path: string, body?: unknown): Promise<Response> {
  const res = await fetch(`${baseUrl()}/__test/${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body ?? {}),
  })
  if (!res.ok) throw new Error(`test control ${path} answered ${res.status}: ${await res.text()}`)
  return res
}

export async function resetService(): Promise<void> {
  await control('reset')
  await fetch(`${baseUrl()}/__test/faults`, { method: 'DELETE' })
  await fetch(`${baseUrl()}/__test/counters`, { method: 'DELETE' })
}

export async function counters(): Promise<Record<string, number>> {
  const res = await fetch(`${baseUrl()}/__test/counters`)
  return ((await res.json()) as { counts: Record<string, number> }).counts
}

export async function clearCounters(): Promise<void> {
  await fetch(`${baseUrl()}/__test/counters`, { method: 'DELETE' })
}

/** One browser for the file, reset service data before it; a fresh context per call of newPage. */
export function useBrowser(): { newPage(init?: (ctx: BrowserContext) => Promise<void>): Promise<Page> } {
  let browser: Browser
  const contexts: BrowserContext[] = []
  beforeAll(async () => {
    await resetService()
    browser = await chromium.launch({ executablePath: chromiumPath() })
  })
  afterAll(async () => {
    for (const c of contexts) await c.close().catch(() => undefined)
    await browser?.close()
  })
  return {
    async newPage(init) {
      const ctx = await browser.newContext({ baseURL: baseUrl(), locale: 'zh-CN' })
      contexts.push(ctx)
      if (init) await init(ctx)
      const page = await ctx.newPage()
      page.on('pageerror', (e) => {
        throw e
      })
      return page
    },
  }
}

/** Waits until the address has settled on a path (the guard may redirect a few times). */
export async function settledPath(page: Page, path: string | RegExp, timeout = 10_000): Promise<URL> {
  await page.waitForURL((u) => (typeof path === 'string' ? u.pathname === path : path.test(u.pathname + u.search)), { timeout })
  return new URL(page.url())
}

/** Signs in through the sign-in screen: the page seals the credentials itself. */
export async function signInThroughUi(page: Page, username: string, password = demoPassword()): Promise<void> {
  await page.getByPlaceholder('请输入登录账号').fill(username)
  const pw = page.getByPlaceholder('请输入密码')
  await pw.click()
  await pw.fill(password)
  await page.getByRole('button', { name: '登录', exact: true }).click()
}

/** Waits until the routed content is shown: no start-up loader, no unreachable state. */
export async function contentShown(page: Page, timeout = 5000): Promise<void> {
  await page.locator('.qc-session-content').waitFor({ state: 'visible', timeout })
  await page.locator('.qc-startup').waitFor({ state: 'detached', timeout })
}

/**
 * Signs a browser context in without the sign-in screen: seals the credentials in the test (jose),
 * posts them and hands the session cookie to the context. Faster where the screen is not under test.
 */
export async function signInThroughApi(ctx: BrowserContext, username: string, password = demoPassword()): Promise<void> {
  const { CompactEncrypt, importJWK } = await import('jose')
  const keys = (await (await fetch(`${baseUrl()}/api/v1/common/jwe/public_keys`)).json()) as {
    keys: { kid: string; n: string; e: string; kty: string }[]
  }
  const jwk = keys.keys[0]!
  const key = await importJWK({ kty: jwk.kty, n: jwk.n, e: jwk.e }, 'RSA-OAEP-256')
  const body = JSON.stringify({ username, password, rememberAccount: false, client: 'web' })
  const token = await new CompactEncrypt(new TextEncoder().encode(body))
    .setProtectedHeader({ alg: 'RSA-OAEP-256', enc: 'A256GCM', kid: jwk.kid, iat: Math.floor(Date.now() / 1000), jti: randomHex(16) })
    .encrypt(key)
  const res = await fetch(`${baseUrl()}/api/v1/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/jose', Accept: 'application/json' },
    body: token,
  })
  if (!res.ok) throw new Error(`sign-in of ${username} answered ${res.status}: ${await res.text()}`)
  const cookies = res.headers.getSetCookie().map((line) => {
    const [pair] = line.split(';')
    const eq = pair!.indexOf('=')
    return { name: pair!.slice(0, eq).trim(), value: pair!.slice(eq + 1).trim(), url: baseUrl() }
  })
  await ctx.addCookies(cookies)
}

function randomHex(bytes: number): string {
  return Array.from(crypto.getRandomValues(new Uint8Array(bytes)), (b) => b.toString(16).padStart(2, '0')).join('')
}

/** Presses a shortcut until its target shows: the shell listens once its lazy parts have loaded. */
export async function pressUntilShown(page: Page, key: string, target: Locator): Promise<void> {
  await expect
    .poll(
      async () => {
        if (!(await target.isVisible())) await page.keyboard.press(key)
        return target.waitFor({ state: 'visible', timeout: 1000 }).then(
          () => true,
          () => false,
        )
      },
      { timeout: 20_000, interval: 0 },
    )
    .toBe(true)
}

/** A page of its own, signed in as the user, opened at the address once its content shows. */
export async function openAs(browser: ReturnType<typeof useBrowser>, user: string, address: string): Promise<Page> {
  const page = await browser.newPage((ctx) => signInThroughApi(ctx, user))
  await page.goto(address)
  await contentShown(page, 10_000)
  return page
}
