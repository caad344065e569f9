import { describe, expect, it } from 'vitest'
import { clearCounters, contentShown, control, counters, settledPath, signInThroughApi, signInThroughUi, useBrowser } from './harness'

const browser = useBrowser()

describe('signed out', () => {
  it.each(['/stores?tab=2#top', '/ACCOUNTS/', '/settings/roles', '/nowhere'])('opening %s leads to sign-in with the address kept', async (address) => {
    const page = await browser.newPage()
    await page.goto(address)
    const url = await settledPath(page, '/login')
    expect(url.searchParams.get('redirect')).toBe(address)
    expect(url.searchParams.has('unavailable')).toBe(false)
  })
})

describe('signing in through the sealed call', () => {
  it.each([
    ['merchant', '', '/workbench'],
    ['merchant', '/stores?tab=2', '/stores'],
    ['clerk', '/stores', '/accounts'],
    ['clerk', '//evil.example/x', '/accounts'],
    ['operator', '', '/tenants'],
    ['newbie', '/accounts', '/change-initial-credentials'],
    ['multi', '', '/select-workspace'],
  ])('%s with redirect %o lands on %s', async (user, redirect, landed) => {
    const page = await browser.newPage()
    await page.goto(redirect ? `/login?redirect=${encodeURIComponent(redirect)}` : '/login')
    await signInThroughUi(page, user)
    const url = await settledPath(page, landed)
    if (landed === '/stores') expect(url.search).toBe('?tab=2')
    await contentShown(page)
  })

  it('works with the software sealing when the page has no Web Crypto', async () => {
    async function signInCollectingScripts(withoutWebCrypto: boolean): Promise<Set<string>> {
      const page = await browser.newPage(async (ctx) => {
        if (withoutWebCrypto) {
          await ctx.addInitScript(() => {
            Object.defineProperty(Crypto.prototype, 'subtle', { get: () => undefined, configurable: true })
          })
        }
      })
      const scripts = new Set<string>()
      page.on('request', (r) => {
        if (r.resourceType() === 'script') scripts.add(new URL(r.url()).pathname)
      })
      await page.goto('/login')
      expect(await page.evaluate(() => typeof crypto.subtle)).toBe(withoutWebCrypto ? 'undefined' : 'object')
      await signInThroughUi(page, 'merchant')
      await settledPath(page, '/workbench')
      await contentShown(page)
      return scripts
    }
    const normal = await signInCollectingScripts(false)
    const software = await signInCollectingScripts(true)
    // The software library is fetched only where it is needed.
    expect([...software].filter((s) => !normal.has(s))).toHaveLength(1)
  })

  it('a session made outside the page is picked up on the first load', async () => {
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'operator'))
    await page.goto('/Logs/Slow-SQL/')
    await settledPath(page, '/logs/slow-sql')
    await contentShown(page)
  })

  it('shows the service message for wrong credentials and stays on sign-in', async () => {
    const page = await browser.newPage()
    await page.goto('/login')
    await signInThroughUi(page, 'merchant', 'wrong-password-1')
    await expect.poll(() => page.locator('.el-message').first().textContent(), { timeout: 5000 }).toMatch(/[\u3400-\u9fff]/)
    expect(new URL(page.url()).pathname).toBe('/login')
    expect(await page.getByPlaceholder('请输入密码').inputValue()).toBe('')
  })
})

describe('while signed in', () => {
  async function signedIn(user = 'merchant') {
    const page = await browser.newPage()
    await page.goto('/login')
    await signInThroughUi(page, user)
    await settledPath(page, user === 'operator' ? '/tenants' : '/workbench')
    return page
  }

  it('reaches a menu screen typed in capitals, and a legacy path', async () => {
    const page = await signedIn()
    await page.goto('/Stores/')
    await settledPath(page, '/stores')
    await contentShown(page)
    await page.goto('/settings?section=employees')
    await settledPath(page, '/organization')
    const operator = await signedIn('operator')
    await operator.goto('/platform-users')
    await settledPath(operator, '/users')
  })

  it('an expired session leads back to sign-in once, however many requests failed', async () => {
    const page = await signedIn()
    await page.goto('/stores?tab=1')
    await settledPath(page, '/stores')
    await contentShown(page)
    await page.context().clearCookies()
    await clearCounters()
    // The inventory's first requests (list, saved views, stores, catalogue lists) all come back 401.
    await page.locator('[data-menu-id="tenant.accounts"]').click()
    const url = await settledPath(page, '/login')
    expect(url.searchParams.get('redirect')).toMatch(/^\/accounts/)
    expect(url.searchParams.get('expired')).toBe('1')
    const counts = await counters()
    expect(counts['GET /api/v1/auth/workspaces']).toBe(1)
  })

  it('an unreachable service shows the retry state and recovers by itself', async () => {
    const page = await signedIn()
    await control('faults', { path: '/api/v1/auth/me', method: 'GET', count: 1, mode: 'fail', status: 500 })
    await page.goto('/stores')
    await expect.poll(() => page.getByText('暂时无法连接').count()).toBe(1)
    expect(await page.getByText('重新加载工作台').count()).toBe(1)
    await contentShown(page, 8000)
    expect(await page.getByText('暂时无法连接').count()).toBe(0)
    expect(new URL(page.url()).pathname).toBe('/stores')
  })
})
