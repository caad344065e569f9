// Screenshots of the inventory screen's tabs (and a selected row) from a built interface against its
// own service, for comparing a change of the table's drawing: run it for each build over one stock.
// Usage: node scripts/screens-ui.mjs OUTDIR [ui=build/ui] [data=a folder kept between runs]
import { existsSync, mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { chromium } from 'playwright-core'
import { generateStock, root, signIn, startService } from './bench-lib.mjs'

const [out, ui = join(root, 'build/ui'), data] = process.argv.slice(2)
if (!out) throw new Error('usage: node scripts/screens-ui.mjs OUTDIR [ui] [data]')
mkdirSync(out, { recursive: true })
const password = 'Screens-pass-2026'
// the stock is generated once; later runs over the same folder see the same accounts
const folder = data && existsSync(data) ? data : generateStock(300, password, data)
const { base, stop } = await startService({ data: folder, ui, password, keepData: !!data })
try {
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium' })
  const ctx = await browser.newContext({ viewport: { width: 1600, height: 1000 } })
  await ctx.addCookies(await signIn(base, 'merchant', password))
  const page = await ctx.newPage()
  const rows = '[data-test=accounts-table] tr.qc-table__row'
  await page.goto(`${base}/accounts?tab=manage`)
  await page.locator(rows).first().waitFor()
  await page.waitForLoadState('networkidle')
  await page.screenshot({ path: join(out, 'manage.png') })
  await page.locator(`${rows} input[type=checkbox]`).nth(1).check()
  await page.locator(rows).nth(3).hover()
  await page.screenshot({ path: join(out, 'manage-selected.png') })
  await page.getByRole('tab', { name: '回收管理', exact: true }).click()
  await page.waitForLoadState('networkidle')
  await page.locator(rows).first().waitFor()
  await page.mouse.move(0, 0)
  await page.screenshot({ path: join(out, 'recovery.png') })
  await page.locator('[data-test=accounts-table] .qc-table__scroll').evaluate((el) => (el.scrollLeft = 900))
  await page.waitForTimeout(200)
  await page.screenshot({ path: join(out, 'recovery-scrolled.png') })
  await browser.close()
} finally {
  stop()
}
