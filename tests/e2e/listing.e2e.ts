// Listing an account from its detail: two stores of one platform (the warning shows), the task
// first in the task center without a reload, the QR authorisation through the test control, and
// the platform's approval on the card.
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { contentShown, control, signInThroughApi, useBrowser } from './harness'

const browser = useBrowser()

interface Found {
  id: string
  number: string
}

/** An account ready to list with nothing missing for the flagship store. */
async function readyAccount(page: Page): Promise<Found> {
  return page.evaluate(async () => {
    const r = await fetch(`/api/v1/game-accounts?${new URLSearchParams({ status: '待上架', page: '1', pageSize: '50' })}`)
    const items = ((await r.json()) as { items: (Found & { sellingPrice?: string; channelStates?: unknown[] })[] }).items
    let seen = ''
    for (const a of items) {
      if (!a.sellingPrice) continue
      const c = await fetch('/api/v1/game-accounts/distribute-check', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ accountIds: [a.id] }),
      })
      const check = (await c.json()) as { failures: unknown[]; items: { storeId: string; problems: unknown[]; listed: number }[] }
      seen ||= JSON.stringify(check).slice(0, 400)
      const px = check.items.find((i) => i.storeId === 'st_xh_px')
      if (check.failures.length === 0 && px && px.problems.length === 0 && px.listed === 0) return { id: a.id, number: a.number }
    }
    throw new Error(`no account ready to list among ${items.length}: ${seen}`)
  })
}

const detail = (page: Page) => page.locator('[data-test=account-detail]')

async function openListings(page: Page, id: string): Promise<void> {
  await page.goto(`/accounts?accountId=${id}`)
  await detail(page).getByRole('tab', { name: '店铺状态', exact: true }).click()
  await detail(page).locator('[data-test=listing-panel]').waitFor()
}

describe('listing an account', () => {
  it('lists to two stores of one platform, authorises by QR code and shows the approval', async () => {
    // a second signed-in 螃蟹 store
    await control('stores/session', { tenantId: 't_xinghe', storeId: 'st_xh_px2', outcome: 'signIn' })
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
    await page.goto('/accounts')
    await contentShown(page, 10_000)
    const account = await readyAccount(page)

    const tasks = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
    await tasks.goto('/tasks')
    await contentShown(tasks, 10_000)
    await tasks.locator('.qc-task').first().waitFor()

    await openListings(page, account.id)
    await detail(page).locator('[data-test=listing-panel]').getByRole('button', { name: '上架', exact: true }).click()
    const dialog = page.locator('[data-test=distribution-dialog]')
    await dialog.getByText(`上架账号 ${account.number}？`).waitFor()
    const picker = dialog.locator('[data-test=store-picker]')
    await picker.getByText('正在检查各店铺所需资料').waitFor({ state: 'detached' })
    // the first signed-in store of each platform comes chosen; add the second 螃蟹 store, drop 盼之
    await picker.locator('[data-test=store-st_xh_px2] .el-checkbox').click()
    await picker.locator('[data-test=store-st_xh_pz] .el-checkbox').click()
    await picker.locator('[data-test=duplicate-warning]').getByText('同一账号上架到螃蟹的多个店铺有风险').waitFor()
    await dialog.locator('[data-test=distribution-confirm]').getByText('上架到 2 个店铺').click()
    await page.getByText('已生成上架任务，共 2 条明细').waitFor()

    const made = await page.evaluate(async (n) => {
      const r = await fetch(`/api/v1/platform-tasks?${new URLSearchParams({ keyword: n, page: '1', pageSize: '20' })}`)
      return ((await r.json()) as { items: { id: string; type: string }[] }).items.find((t) => t.type === '上架')!.id
    }, account.number)
    await expect.poll(() => tasks.locator('.qc-task').first().getAttribute('data-task-id'), { timeout: 5500, interval: 250 }).toBe(made)

    // the login machine pushes; 螃蟹 waits for the verification by QR code
    await control('tasks/run')
    await openListings(page, account.id)
    const card = detail(page).locator('[data-test=listing-card]', { hasText: '星河旗舰店' }).first()
    const listingId = await page.evaluate(async (id) => {
      const r = await fetch(`/api/v1/game-accounts/${id}`)
      const d = (await r.json()) as { listings: { id: string; storeId: string }[] }
      return d.listings.find((l) => l.storeId === 'st_xh_px')!.id
    }, account.id)
    await card.locator('[data-test=listing-auth]').getByText('去授权').click()
    const auth = page.locator('[data-test=listing-auth-dialog]')
    await auth.locator('[data-test=auth-qr]').waitFor()
    expect(await auth.locator('[data-test=auth-qr]').getAttribute('src')).toMatch(/^data:image\/png;base64,/)
    await auth.getByText(/二维码剩余 \d:\d\d/).waitFor()

    await control(`platforms/listings/${listingId}/step`, { step: 'scan' })
    await control(`platforms/listings/${listingId}/step`, { step: 'auth-success' })
    await auth.waitFor({ state: 'hidden', timeout: 8000 })
    await page.getByText(/授权成功/).first().waitFor()

    await control(`platforms/listings/${listingId}/step`, { step: 'approve' })
    await openListings(page, account.id)
    await expect
      .poll(() => detail(page).locator('[data-test=listing-card]', { hasText: '星河旗舰店' }).first().locator('[data-test=listing-state]').textContent())
      .toContain('上架中')
  })
})
