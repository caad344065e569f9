// A sale whose automatic withdrawal fails: the other store's listing stays pending, the row's
// "确认已售出" stays disabled, and "重试自动下架" in the detail takes the listing down and frees it.
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { contentShown, control, signInThroughApi, useBrowser } from './harness'

const browser = useBrowser()

interface TwoStores {
  id: string
  number: string
  /** the listing the sale goes through is the first; the second's store is withdrawn */
  listings: { id: string; storeId: string; channelName: string }[]
}

/** A listed account with exactly two listings that can take the sale, in two stores. */
async function twoSellable(page: Page): Promise<TwoStores> {
  return page.evaluate(async () => {
    const closed = ['下架中', '已下架', '已删除', '交易中', '已出售', '推送失败', '待推送']
    const list = await (await fetch('/api/v1/game-accounts?statuses=已上架&pageSize=100')).json()
    for (const a of list.items as { id: string; number: string; accountStatus: string }[]) {
      if (a.accountStatus !== '正常') continue
      const d = await (await fetch(`/api/v1/game-accounts/${a.id}`)).json()
      const all = d.listings as Record<string, unknown>[]
      const live = all.filter((l) => !l.withdrawnAt && l.reviewResult !== '审核被拒')
      const ok = live.filter((l) => l.reviewResult === '审核通过' && !l.delistError && !closed.includes(String(l.syncStatus ?? '')))
      if (live.length === 2 && ok.length === 2 && ok[0]!.storeId && ok[1]!.storeId && ok[0]!.storeId !== ok[1]!.storeId)
        return {
          id: a.id,
          number: a.number,
          listings: ok.map((l) => ({ id: String(l.id), storeId: String(l.storeId), channelName: String(l.channelName ?? '') })),
        }
    }
    throw new Error('no demo account with two sellable listings')
  })
}

const row = (page: Page, number: string) =>
  page.locator('[data-test=accounts-table] tr.qc-table__row', { has: page.locator('[data-test=row-number]', { hasText: number }) })
const completeButton = (page: Page, number: string) => row(page, number).getByRole('button', { name: '确认已售出', exact: true })

describe('a failed automatic withdrawal', () => {
  it('keeps 确认已售出 disabled until 重试自动下架 succeeds', async () => {
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
    await page.goto('/accounts?tab=manage')
    await contentShown(page, 10_000)
    const a = await twoSellable(page)
    const [through, other] = a.listings as [TwoStores['listings'][0], TwoStores['listings'][0]]
    await control(`platforms/stores/${other.storeId}/fail-next`, { op: 'delist' })

    await page.goto(`/accounts?tab=recovery&q=${a.number}`)
    await row(page, a.number).waitFor({ timeout: 15_000 })
    await row(page, a.number).getByRole('button', { name: '转为售中', exact: true }).click()
    const sell = page.locator('[data-test=sell-dialog]')
    const candidates = sell.locator('[data-test=sale-listing]')
    await expect.poll(() => candidates.count()).toBe(2)
    expect(await sell.locator('[data-test=sale-listing].is-chosen').count()).toBe(0)
    await sell.locator('[data-test=sale-submit]').click()
    await page.locator('.el-message', { hasText: '请选择销售店铺' }).first().waitFor()
    await candidates.filter({ hasText: through.channelName.split('·').pop()! }).first().click()
    await sell.locator('[data-test=sale-submit]').click()
    await sell.waitFor({ state: 'detached' })

    // the withdrawal task runs and fails on the platform
    await control('tasks/run')
    await page.goto(`/accounts?tab=recovery&q=${a.number}`)
    await expect.poll(() => row(page, a.number).textContent(), { timeout: 10_000 }).toContain('待下架 1')
    // not offered as the row's button, and disabled in its menu
    expect(await completeButton(page, a.number).count()).toBe(0)
    await row(page, a.number).getByRole('button', { name: '更多操作' }).first().click()
    const item = page.locator('.el-dropdown-menu__item:visible', { hasText: '确认已售出' })
    await expect.poll(() => item.getAttribute('class')).toContain('is-disabled')
    await page.keyboard.press('Escape')

    // the detail's store tab retries the withdrawal, which now succeeds
    await row(page, a.number).getByRole('button', { name: '详情', exact: true }).click()
    const detail = page.locator('[data-test=account-detail]')
    await detail.getByRole('tab', { name: '店铺状态', exact: true }).click()
    const retry = detail.locator('[data-test=listing-delist]')
    await retry.waitFor()
    expect(await retry.count()).toBe(1)
    await retry.click()
    await page.getByRole('button', { name: '自动下架', exact: true }).click()
    await page.locator('.el-message', { hasText: '已下架' }).first().waitFor()
    await expect.poll(() => detail.locator('[data-test=listing-delist]').count(), { timeout: 10_000 }).toBe(0)
    await page.keyboard.press('Escape')
    await detail.waitFor({ state: 'hidden' })
    await completeButton(page, a.number).waitFor({ timeout: 10_000 })
    expect(await completeButton(page, a.number).isDisabled()).toBe(false)
  }, 90_000)
})
