// The account dialog host end to end: an action raised from the inventory list reaches the dialog
// registered for its key, with the account it was raised on, and the toolbar's import its own.
// The application runs from a dev server whose entry registers one dialog first.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { ViteDevServer } from 'vite'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { startDevServer } from './dev-server'
import { resetService, signInThroughApi } from './harness'

let server: ViteDevServer
let browser: Browser
let origin = ''
const contexts: BrowserContext[] = []

beforeAll(async () => {
  // the demo data as seeded: an earlier file's own syncs would open their prompt over this one
  await resetService()
  ;({ server, origin } = await startDevServer('dialog-host', ['tests/e2e/dialog-host.html']))
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium' })
}, 120_000)

afterAll(async () => {
  for (const c of contexts) await c.close().catch(() => undefined)
  await browser?.close()
  await server?.close()
})

async function inventory(start: string): Promise<Page> {
  const ctx = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN' })
  contexts.push(ctx)
  // the session cookie belongs to the host, shared by the service's and the dev server's ports
  await signInThroughApi(ctx, 'merchant')
  const page = await ctx.newPage()
  const url = `${origin}/tests/e2e/dialog-host.html?start=${encodeURIComponent(start)}`
  // the first visit lets the dev server optimise its dependencies, which may reload the page once
  await page.goto(url)
  await page.waitForLoadState('networkidle')
  await page.goto(url)
  await page.locator('[data-test=accounts-table] tr.qc-table__row').first().waitFor({ timeout: 60_000 })
  return page
}

const probe = (page: Page) => page.locator('[data-test=probe-action]')

describe('the account dialog host', () => {
  it('opens the registered dialog for a row\'s action with that row, and the import\'s for the toolbar', async () => {
    const page = await inventory('/accounts?tab=manage')
    const row = page.locator('[data-test=accounts-table] tr.qc-table__row').first()
    const number = (await row.locator('[data-test=row-number]').textContent())!.trim()
    await row.getByRole('button', { name: '更多操作' }).click()
    await page.getByRole('menuitem', { name: '作废账号' }).click()
    await expect.poll(() => probe(page).textContent()).toBe(`void ${number} manage`)
    await page.keyboard.press('Escape')
    await probe(page).waitFor({ state: 'detached' })

    // the toolbar's import reaches the dialog its subsystem registered, once and without a notice
    // (an unregistered key's notice is the host's unit test's)
    await page.locator('[data-test=import-open] button').first().click()
    await page.locator('[data-test=import-dialog]').waitFor()
    expect(await page.locator('[data-test=import-dialog]').count()).toBe(1)
    expect(await page.locator('.el-message', { hasText: '该操作暂未开放，请稍后再试' }).count()).toBe(0)
    expect(await probe(page).count()).toBe(0)
  }, 180_000)

  it('opens the detail an address names on the open screen', async () => {
    const page = await inventory('/accounts?tab=manage')
    const row = page.locator('[data-test=accounts-table] tr.qc-table__row').first()
    const number = (await row.locator('[data-test=row-number]').textContent())!.trim()
    const id = await page.evaluate(async (n) => {
      const r = await fetch(`/api/v1/game-accounts?q=${encodeURIComponent(n)}`, { credentials: 'include' })
      return ((await r.json()) as { items: { id: string; number: string }[] }).items.find((a) => a.number === n)!.id
    }, number)
    // as the saved-account notice's link does: the router moves while the screen stays alive
    await page.evaluate((accountId) => {
      const app = (document.querySelector('#app') as unknown as { __vue_app__: { config: { globalProperties: { $router: { push(p: string): Promise<unknown> } } } } }).__vue_app__
      return app.config.globalProperties.$router.push(`/accounts?tab=manage&accountId=${accountId}`)
    }, id)
    await page.locator('[data-test=account-detail] [data-test=detail-number]', { hasText: number }).waitFor()
  }, 180_000)
})
