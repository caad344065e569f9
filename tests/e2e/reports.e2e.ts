// The workbench overview and the statistics report against the service: who sees which figures,
// a sale reaching the feed and the figures, and an analysis table exported as a workbook.
import { readFile } from 'node:fs/promises'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { contentShown, signInThroughApi, useBrowser } from './harness'
import { readWorkbook } from './inventory-xlsx'

const browser = useBrowser()

// Fields no answer may carry to a user without the cost permission.
const COST_FIELDS = [
  'costPrice', 'cost', 'totalCost', 'stockCost', 'recoveryCost', 'avgRecoveryCost', 'profit', 'profitRate', 'profitPendingCount',
  'avgProfit', 'salesCost', 'grossProfit', 'grossProfitRate', 'avgGrossProfit', 'netProfit', 'expectedProfit', 'agedCost', 'cashflow',
  'lossCount', 'inTransitCost', 'mainGross', 'assistGross',
]

async function open(address: string, user = 'merchant', watch?: (page: Page) => void): Promise<Page> {
  const page = await browser.newPage((ctx) => signInThroughApi(ctx, user))
  watch?.(page)
  await page.goto(address)
  await contentShown(page, 10_000)
  return page
}

const cards = (page: Page) => page.locator('[data-test=metric-card]')
const cardLabels = (page: Page) => cards(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-label')))

describe('the workbench and the statistics report', () => {
  it('shows the merchant six cards and the seller three, and no answer carries a cost figure to the seller', async () => {
    const merchant = await open('/workbench')
    await expect.poll(() => cards(merchant).count(), { timeout: 10_000 }).toBe(6)

    const answers: string[] = []
    const seller = await open('/workbench', 'seller', (page) =>
      page.on('response', (r) => {
        if (/\/api\/v1\/(workbench|statistics)/.test(r.url())) answers.push(r.text().then((t) => `${r.url()}\n${t}`) as never)
      }),
    )
    await expect.poll(() => cardLabels(seller), { timeout: 10_000 }).toEqual(['成交额', '回收', '退款'])
    await seller.locator('[data-test=activity-feed]').waitFor()
    await seller.goto('/statistics/report')
    await expect.poll(() => cardLabels(seller), { timeout: 10_000 }).toEqual(['收号', '销售额', '退款', '期末库存'])
    for (const tab of ['销售', '库存', '人员绩效']) {
      const done = seller.waitForResponse((r) => r.url().includes('/statistics/analysis?'))
      await seller.getByRole('tab', { name: tab, exact: true }).click()
      await done
    }
    const texts = await Promise.all(answers as unknown as Promise<string>[])
    expect(texts.length).toBeGreaterThanOrEqual(5)
    for (const t of texts) {
      for (const f of COST_FIELDS) expect(t, t.split('\n')[0]).not.toMatch(new RegExp(`"${f}"\\s*:`))
    }
  })
})
