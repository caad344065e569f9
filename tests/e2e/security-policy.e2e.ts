import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { contentShown, settledPath, signInThroughUi, useBrowser } from './harness'

const browser = useBrowser()

/** Every refusal of the page's security policy, recorded from the first script on. */
async function watchedPage(): Promise<Page> {
  return browser.newPage(async (ctx) => {
    await ctx.addInitScript(() => {
      const seen: string[] = []
      ;(window as unknown as { __violations: string[] }).__violations = seen
      document.addEventListener('securitypolicyviolation', (e) => seen.push(`${e.violatedDirective} ${e.blockedURI}`))
    })
  })
}
const violations = (page: Page) => page.evaluate(() => (window as unknown as { __violations: string[] }).__violations)

describe('the security policy of the served page', () => {
  it('is sent with the page and refuses nothing the interface does', async () => {
    const page = await watchedPage()
    const answer = await page.goto('/login')
    expect(answer?.headers()['content-security-policy']).toContain("frame-ancestors 'none'")
    expect(answer?.headers()['x-content-type-options']).toBe('nosniff')
    await signInThroughUi(page, 'merchant')
    await settledPath(page, /^\/(?!login)/)
    await contentShown(page, 10_000)
    // The inventory: a table with pictures, tooltips, popovers and its lazily loaded chunks.
    await page.goto('/accounts')
    await contentShown(page, 10_000)
    await page.locator('.qc-data-table, table').first().waitFor({ timeout: 10_000 })
    await page.locator('[data-test=bell-badge], .qc-bell, [aria-label^="通知"]').first().click()
    await page.waitForTimeout(300)
    expect(await violations(page)).toEqual([])
  })

  it('refuses what it is meant to: an inline script', async () => {
    const page = await watchedPage()
    await page.goto('/login')
    const ran = await page.evaluate(() => {
      const s = document.createElement('script')
      s.textContent = 'window.__inline = true'
      document.head.appendChild(s)
      return (window as unknown as { __inline?: boolean }).__inline === true
    })
    expect(ran).toBe(false)
    expect((await violations(page)).some((v) => v.startsWith('script-src'))).toBe(true)
  })
})
