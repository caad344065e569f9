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

  it('puts a sale made now in the feed within one poll, and in the figures after a refresh', async () => {
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
    await page.clock.install()
    await page.goto('/workbench')
    await contentShown(page, 10_000)
    const salesCard = page.locator('[data-test=metric-card][data-label=成交额] [data-test=metric-value]')
    await salesCard.waitFor({ timeout: 10_000 })
    const before = money(await salesCard.textContent())
    await page.locator('[data-test=activity-feed]').waitFor()

    const sold = await page.evaluate(async () => {
      const post = (path: string, body: unknown) =>
        fetch(`/api/v1${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
      const list = await (await fetch('/api/v1/game-accounts?statuses=已上架&pageSize=100')).json()
      for (const a of list.items as { id: string; number: string; accountStatus: string }[]) {
        if (a.accountStatus !== '正常') continue
        const d = await (await fetch(`/api/v1/game-accounts/${a.id}`)).json()
        const live = (d.listings as Record<string, unknown>[]).filter((l) => !l.withdrawnAt && l.reviewResult === '审核通过')
        if (live.length !== 1) continue
        const sell = await post(`/game-accounts/${a.id}/actions/sell`, { listingId: live[0]!.id })
        if (!sell.ok) continue
        const done = await post(`/game-accounts/${a.id}/actions/sale-complete`, {
          salePrice: '888.00', orderNo: `E2E-WB-${a.number}`, paymentMethod: '', buyerContact: '', selectionCode: '', orderNotes: '',
          platformFee: '', consignmentFee: '', insured: false, insurancePayer: '', insuranceFee: '', installment: false,
        })
        if (!done.ok) throw new Error(`sale-complete answered ${done.status}: ${await done.text()}`)
        return a.number
      }
      throw new Error('no sellable demo account')
    })

    // one poll later the sale leads the feed
    await page.clock.fastForward(30_000)
    const entry = page.locator('[data-test=activity]', { hasText: sold }).filter({ hasText: '售出' })
    await entry.first().waitFor({ timeout: 10_000 })

    const reloaded = page.waitForResponse((r) => r.url().includes('/api/v1/workbench?'))
    await page.locator('[data-test=page-frame]').getByRole('button', { name: '刷新' }).click()
    await reloaded
    await expect.poll(async () => money(await salesCard.textContent()), { timeout: 10_000 }).toBeCloseTo(before + 888, 2)
  })

  it('exports an analysis table as a workbook holding its columns and rows', async () => {
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
    const answered = page.waitForResponse((r) => r.url().includes('/api/v1/statistics/analysis?') && r.ok())
    await page.goto('/statistics/report?tab=sales')
    await contentShown(page, 10_000)
    const analysis = (await (await answered).json()) as { tables: { key: string; title: string; group?: string; columns: { label: string }[]; rows: { name: string }[] }[] }
    const first = analysis.tables[0]!
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('[data-test=table-export]').first().click()])
    await page.getByText(`已导出${first.title}`).first().waitFor()
    const sheets = readWorkbook(await readFile((await download.path())!))
    const cells = sheets.flatMap((s) => s.rows.flatMap((r) => Object.values(r)))
    for (const c of first.columns) expect(cells).toContain(c.label)
    for (const r of first.rows.slice(0, 5)) expect(cells).toContain(r.name)
  })
})

function money(text: string | null): number {
  return Number((text ?? '').replace(/[¥,\s]/g, '')) || 0
}
