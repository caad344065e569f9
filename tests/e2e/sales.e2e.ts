// The sale of one account end to end: sold through its only listing, completed with fees and a
// pasted receipt, settled in part and then in full, taken to after-sale and refunded; the sales
// panel reads "已退款" with the profit lowered, and a seller never sees profit or cost.
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { contentShown, signInThroughApi, useBrowser } from './harness'
import { png } from './images'

const browser = useBrowser()

async function open(address: string, user = 'merchant'): Promise<Page> {
  const page = await browser.newPage((ctx) => signInThroughApi(ctx, user))
  await page.goto(address)
  await contentShown(page, 10_000)
  return page
}

/** A listed account whose only live listing can take the sale, so nothing waits for a withdrawal. */
async function sellable(page: Page): Promise<{ id: string; number: string }> {
  return page.evaluate(async () => {
    const closed = ['下架中', '已下架', '已删除', '交易中', '已出售', '推送失败', '待推送']
    const list = await (await fetch('/api/v1/game-accounts?statuses=已上架&pageSize=100')).json()
    for (const a of list.items as { id: string; number: string; accountStatus: string }[]) {
      if (a.accountStatus !== '正常') continue
      const d = await (await fetch(`/api/v1/game-accounts/${a.id}`)).json()
      const live = (d.listings as Record<string, unknown>[]).filter((l) => !l.withdrawnAt && l.reviewResult !== '审核被拒')
      if (live.length === 1 && live[0]!.reviewResult === '审核通过' && !live[0]!.delistError && !closed.includes(String(live[0]!.syncStatus ?? '')))
        return { id: a.id, number: a.number }
    }
    throw new Error('no sellable demo account')
  })
}

const row = (page: Page, number: string) =>
  page.locator('[data-test=accounts-table] tr.qc-table__row', { has: page.locator('[data-test=row-number]', { hasText: number }) })
const orderRow = (page: Page, number: string) =>
  page.locator('[data-test=sales-table] .el-table__body-wrapper tr', { hasText: number }).first()
const fixedOrderRow = (page: Page, number: string) =>
  page.locator('[data-test=sales-table] .el-table__fixed-right tr, [data-test=sales-table] tr', { hasText: number })

async function orderOf(page: Page, number: string): Promise<Record<string, unknown>> {
  return page.evaluate(async (n) => {
    const r = await fetch(`/api/v1/sales-orders?${new URLSearchParams({ keyword: n, statuses: '处理中,已完成,已退款' })}`)
    return ((await r.json()).items as Record<string, unknown>[])[0]!
  }, number)
}

async function orderAction(page: Page, number: string, key: string): Promise<void> {
  await fixedOrderRow(page, number).locator(`[data-test=order-action-${key}]:visible`).first().click()
}

describe('selling an account', () => {
  it('sells, completes with fees, settles twice, refunds through after-sale', async () => {
    const page = await open('/accounts?tab=manage')
    const a = await sellable(page)
    await page.goto(`/accounts?tab=recovery&q=${a.number}`)
    await row(page, a.number).waitFor({ timeout: 15_000 })

    // sell: the only candidate is chosen at once
    await row(page, a.number).getByRole('button', { name: '转为售中', exact: true }).click()
    const sell = page.locator('[data-test=sell-dialog]')
    await sell.locator('[data-test=sale-listing].is-chosen').waitFor()
    await sell.locator('[data-test=sale-submit]').click()
    await expect.poll(() => row(page, a.number).textContent(), { timeout: 10_000 }).toContain('出售中')

    // complete with fees and a pasted receipt
    await row(page, a.number).getByRole('button', { name: '确认已售出', exact: true }).click()
    const done = page.locator('[data-test=sell-dialog]')
    await done.locator('[data-test=sale-price]').fill('1000')
    await done.locator('[data-test=sale-order-no]').fill(`E2E-${a.number}`)
    await done.locator('[data-test=sale-platform-fee]').fill('50')
    await done.locator('[data-test=sale-consignment-fee]').fill('30')
    const bytes = [...png(4, 4, [200, 40, 40])]
    await page.evaluate((b) => {
      const dt = new DataTransfer()
      dt.items.add(new File([new Uint8Array(b)], 'receipt.png', { type: 'image/png' }))
      document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt }))
    }, bytes)
    await done.locator('[data-test=receipt-name]', { hasText: 'receipt.png' }).waitFor()
    await done.locator('[data-test=sale-submit]').click()
    await done.waitFor({ state: 'detached' })
    await expect.poll(() => page.evaluate(async (id) => (await (await fetch(`/api/v1/game-accounts/${id}`)).json()).account.status, a.id)).toBe('已售出')
    let order = await orderOf(page, a.number)
    expect(order.status).toBe('已完成')
    expect(order.payableAmount).toBe('920.00')
    const profitBefore = Number(order.profit)

    // settle part, then the rest
    await page.goto(`/accounts?tab=sales&keyword=${a.number}`)
    await orderRow(page, a.number).waitFor({ timeout: 10_000 })
    await orderAction(page, a.number, 'settle')
    const settle = page.locator('[data-test=settle-dialog]')
    await settle.locator('[data-test=settle-amount]').fill('400')
    await settle.locator('[data-test=settle-submit]').click()
    await page.locator('.el-message', { hasText: '已结算 1 张' }).first().waitFor()
    await expect.poll(() => orderRow(page, a.number).locator('[data-test=settle-status]').textContent()).toContain('部分结算')
    await orderAction(page, a.number, 'settle')
    await expect.poll(() => settle.locator('[data-test=settle-amount]').inputValue()).toBe('520.00')
    await settle.locator('[data-test=settle-submit]').click()
    await expect.poll(() => orderRow(page, a.number).locator('[data-test=settle-status]').textContent()).toContain('已结算')

    // a sales after-sale, finished with a refund
    await orderAction(page, a.number, 'after-sale-open')
    const open1 = page.locator('[data-test=account-action-dialog]')
    await open1.locator('[data-test=field-reasonId]').click()
    await page.locator('.el-select-dropdown__item:visible', { hasText: '账号被找回' }).first().click()
    await open1.locator('[data-test=action-submit]').click()
    await open1.waitFor({ state: 'detached' })

    await page.goto(`/accounts?tab=after-sale&keyword=${a.number}`)
    const kase = page.locator('[data-test=after-sale-table] tr', { hasText: '销售售后' })
    await kase.first().waitFor({ timeout: 10_000 })
    await page.locator('[data-test=case-handle]:visible').first().click()
    const handle = page.locator('[data-test=after-sale-dialog]')
    await handle.getByText('退款退号', { exact: true }).click()
    await handle.locator('[data-test=after-sale-submit]').click()
    await page.locator('.el-message', { hasText: '请填写金额（元）' }).first().waitFor()
    await handle.locator('[data-test=after-sale-amount]').fill('100')
    await handle.locator('[data-test=after-sale-submit]').click()
    await handle.waitFor({ state: 'detached' })

    await page.goto(`/accounts?tab=sales&keyword=${a.number}`)
    await page.locator('[data-test=sales-statuses]').getByText('已退款', { exact: true }).click()
    await expect.poll(() => orderRow(page, a.number).locator('[data-test=order-status]').textContent(), { timeout: 10_000 }).toContain('已退款')
    order = await orderOf(page, a.number)
    expect(order.refundedAmount).toBe('100.00')
    expect(Number(order.profit)).toBe(profitBefore - 100)

    // the address's status joins the remembered boxes; the address keeps only the tab
    await page.goto(`/accounts?tab=sales&keyword=${a.number}&status=已取消`)
    await expect.poll(() => new URL(page.url()).search).toBe('?tab=sales')
    const checked = page.locator('[data-test=sales-statuses] .el-checkbox.is-checked')
    await expect.poll(async () => (await checked.allTextContents()).map((t) => t.trim())).toEqual(['处理中', '已完成', '已退款', '已取消'])

    // a seller reads no profit and no cost
    const seller = await open('/accounts?tab=sales', 'seller')
    const seen = await seller.evaluate(async () => JSON.stringify(await (await fetch('/api/v1/sales-orders?statuses=已完成,已退款')).json()))
    expect(seen).toContain(a.number)
    expect(seen).not.toContain('profit')
    expect(seen).not.toContain('cost')
    await seller.locator('[data-test=sales-table]').waitFor()
    expect(await seller.locator('[data-test=sales-table] th', { hasText: '利润' }).count()).toBe(0)
  }, 120_000)
})
