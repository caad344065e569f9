import { readFile } from 'node:fs/promises'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { contentShown, signInThroughApi, useBrowser } from './harness'
import { readWorkbook } from './inventory-xlsx'

const browser = useBrowser()
const fixture = (name: string) => fileURLToPath(new URL(`../../service/tests/fixtures/import/${name}`, import.meta.url))

async function openImport(): Promise<Page> {
  const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
  await page.goto('/accounts')
  await contentShown(page, 10_000)
  await page.locator('[data-test=import-open] button').first().click()
  await page.locator('[data-test=import-dialog]').waitFor()
  return page
}

describe('the spreadsheet import', () => {
  it('downloads the template for two games with three sheets each', async () => {
    const page = await openImport()
    const first = page.locator('[data-test^=template-game-]').first()
    await first.waitFor()
    await expect.poll(() => first.locator('input').isChecked()).toBe(true)
    await page.locator('[data-test=template-game-WZRY]').click()
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('[data-test=template-download]').click()])
    const names = readWorkbook(await readFile((await download.path())!)).map((s) => s.name)
    expect(names).toHaveLength(6)
    expect(names).toEqual(expect.arrayContaining(['王者荣耀-填写', '王者荣耀-选项', '王者荣耀-说明']))
  })

  it('refuses a file over 5 MB before sending anything', async () => {
    const page = await openImport()
    let sent = 0
    page.on('request', (r) => r.url().includes('/account-sync/imports/preview') && sent++)
    await page.locator('[data-test=import-file]').setInputFiles({
      name: 'big.xlsx',
      mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
      buffer: Buffer.alloc(6 * 1024 * 1024),
    })
    await page.locator('.el-message', { hasText: '文件不能超过 5MB' }).first().waitFor()
    expect(sent).toBe(0)
  })

  it('resolves three conflicts, imports and finds the accounts', async () => {
    const page = await openImport()
    const dialog = page.locator('[data-test=import-dialog]')
    await Promise.all([
      page.waitForResponse((r) => r.url().includes('/account-sync/imports/preview')),
      page.locator('[data-test=import-file]').setInputFiles(fixture('conflicts.xlsx')),
    ])
    await expect.poll(() => dialog.locator('[data-test=import-file-line]').textContent()).toBe('conflicts.xlsx · 共 7 行')
    const next = dialog.locator('[data-test=import-next]')
    await expect.poll(() => next.textContent()).toContain('下一步：处理 3 个冲突')
    await next.click()
    const step = dialog.locator('[data-test=import-conflicts]')
    await expect.poll(() => step.locator('[data-test=conflicts-unresolved]').textContent()).toBe('未处理 3 个')
    const confirm = dialog.locator('[data-test=import-confirm]')
    expect(await confirm.isDisabled()).toBe(true)
    // everything skipped in bulk, then one row overwritten through the selection
    await step.locator('[data-test=conflicts-all-skip]').click()
    await step.locator('[data-test=conflict-select-6]').click()
    await step.locator('[data-test=conflicts-selected-overwrite]').click()
    await expect.poll(() => step.locator('[data-test=conflicts-unresolved]').textContent()).toBe('未处理 0 个')
    // four new rows and the one overwritten conflict; the skipped ones do not count
    await expect.poll(() => confirm.textContent()).toContain('确认导入 5 行')
    await Promise.all([page.waitForResponse((r) => r.url().endsWith('/account-sync/imports')), confirm.click()])
    await page.locator('.el-message', { hasText: '导入完成：新建 4，补全 0，覆盖 1，跳过 2，失败 0' }).first().waitFor()
    await dialog.waitFor({ state: 'detached' })
    const found = await page.evaluate(async () => (await fetch('/api/v1/game-accounts?q=e2e-imp&pageSize=50')).json())
    const costs = Object.fromEntries(
      (found.items as { loginAccount: string; costPrice: string }[]).map((a) => [a.loginAccount, a.costPrice]),
    )
    // row 6 (the second e2e-imp-b) overwrote the first
    expect(costs).toEqual({ 'e2e-imp-a': '10.00', 'e2e-imp-b': '21.00', 'e2e-imp-c': '30.00', 'e2e-imp-d': '40.00' })
  })
})
