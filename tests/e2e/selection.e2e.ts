// The selection storefront in Chromium: the merchant opens the storefront, picks a card attribute
// and adds an entry; a buyer without sign-in on a phone-sized screen opens the entry's link,
// filters, searches and copies a code; that code typed into "转为售中" makes "访问统计" show the
// visit, the copy and the deal.
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { baseUrl, openAs, useBrowser } from './harness'

const browser = useBrowser()

const notice = (page: Page, text: string) => page.locator('.el-message', { hasText: text }).first().waitFor()

describe('the selection storefront', () => {
  it('from switching it on to a deal made with a copied code', async () => {
    const merchant = await openAs(browser, 'merchant', '/settings/selection')
    await merchant.locator('[data-test=selection-enabled]').click()
    await merchant.getByRole('tab', { name: '展示规则' }).click()
    const genshin = merchant.locator('[data-test=card-attrs-g_genshin]')
    await genshin.getByText('2 / 4').waitFor()
    await genshin.getByRole('button', { pressed: false }).first().click()
    await genshin.getByText('3 / 4').waitFor()
    // a fifth for a game that has four is refused
    const delta = merchant.locator('[data-test=card-attrs-g_delta]')
    await delta.getByRole('button', { pressed: false }).first().click()
    await notice(merchant, '每个游戏最多选 4 个卡片属性')
    await delta.getByText('4 / 4').waitFor()
    const saved = merchant.waitForResponse((r) => r.url().endsWith('/api/v1/company/selection') && r.request().method() === 'PUT')
    await merchant.locator('[data-test=selection-save]').click()
    expect((await saved).status()).toBe(200)
    await notice(merchant, '选号页设置已保存')

    await merchant.goto('/selection/entries')
    await merchant.locator('[data-test=selection-entries]').getByText('默认访问地址').waitFor()
    await merchant.locator('[data-test=selection-new-entry]').click()
    const dialog = merchant.locator('[data-test=selection-entry-dialog]')
    await dialog.getByPlaceholder('如 抖音推广').fill('朋友圈')
    await dialog.getByLabel('折扣率').fill('90')
    await dialog.getByRole('button', { name: '保存' }).click()
    await notice(merchant, '访问入口已保存')
    const entry = await merchant.evaluate(async () => {
      const r = await (await fetch('/api/v1/selection/entries')).json()
      const e = (r.entries as { id: string; name: string; accessCode: string }[]).find((x) => x.name === '朋友圈')!
      return { id: e.id, link: `/s/${r.code}/${e.accessCode}` }
    })
    await merchant.locator('[data-test=selection-entries]').getByText(`${baseUrl()}${entry.link}`).waitFor()

    // the buyer: another context, not signed in, a phone's screen
    const buyer = await browser.newPage()
    await buyer.setViewportSize({ width: 390, height: 844 })
    await buyer.goto(entry.link)
    const cards = buyer.locator('.cards .card')
    await cards.first().waitFor({ timeout: 10_000 })
    const all = await cards.count()
    const filter = buyer.locator('.filters button').first()
    await filter.click()
    await expect.poll(() => filter.getAttribute('aria-pressed')).toBe('true')
    expect(await cards.count()).toBeLessThanOrEqual(all)
    await filter.click()
    await expect.poll(() => cards.count()).toBe(all)
    const free = buyer.locator('.cards .card:not(.trading)').first()
    const title = (await free.locator('h3').textContent())!.trim()
    const searched = buyer.waitForResponse((r) => r.url().includes('/events') && r.request().postData()?.includes('search') === true)
    await buyer.getByRole('searchbox', { name: '搜索' }).fill(title)
    await buyer.getByRole('button', { name: '搜索' }).click()
    await searched
    await buyer.locator('.cards .card:not(.trading)', { hasText: title }).first().click()
    await buyer.locator('.detail .d-title', { hasText: title }).waitFor()
    const accountId = decodeURIComponent(new URL(buyer.url()).hash.replace('#/a/', ''))
    await buyer.getByRole('button', { name: '复制编码' }).click()
    const text = buyer.getByLabel('咨询内容')
    await expect.poll(() => text.inputValue()).toMatch(/编码 [2-9A-Z]{10}/)
    const code = /编码 ([2-9A-Z]{10})/.exec(await text.inputValue())![1]!

    // the sale with that code
    const number = await merchant.evaluate(async (id) => (await (await fetch(`/api/v1/game-accounts/${id}`)).json()).account.number as string, accountId)
    await merchant.goto(`/accounts?tab=recovery&q=${number}`)
    const row = merchant.locator('[data-test=accounts-table] tr.qc-table__row', { has: merchant.locator('[data-test=row-number]', { hasText: number }) })
    await row.waitFor({ timeout: 15_000 })
    await row.getByRole('button', { name: '转为售中', exact: true }).click()
    const sell = merchant.locator('[data-test=sell-dialog]')
    await sell.getByText('选号页', { exact: true }).click()
    await sell.getByPlaceholder('买家从选号页复制的 10 位编码').fill(code)
    await sell.locator('[data-test=sale-submit]').click()
    await expect.poll(() => row.textContent(), { timeout: 10_000 }).toContain('出售中')

    await merchant.goto('/selection/stats')
    const entries = merchant.locator('[data-test=selection-stats-entries]')
    const line = entries.locator('tr', { hasText: '朋友圈' })
    await line.waitFor({ timeout: 10_000 })
    // 入口, 折扣率, 访问, 详情, 复制编码, 成交
    const cells = async () => (await line.locator('td').allTextContents()).map((t) => t.trim())
    await expect.poll(cells).toEqual(['朋友圈', '90%', '1', '1', '1', '1', '¥0.00'])
    await merchant.locator('[data-test=selection-stats-sales]').getByText(code).waitFor()
    await merchant.locator('[data-test=selection-stats-searches]').getByText(title).first().waitFor()
  })
})
