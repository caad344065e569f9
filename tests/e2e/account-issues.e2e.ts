import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { baseUrl, contentShown, control, signInThroughApi, useBrowser } from './harness'

const browser = useBrowser()

interface Issue {
  id: string
  fields?: string[]
  recommend?: unknown
  account?: { id: string; number: string; status?: string }
  accounts?: { id: string; number: string; costPrice?: string | null }[]
}

async function issues(page: Page, type: string): Promise<Issue[]> {
  const r = await page.request.get(`${baseUrl()}/api/v1/account-issues?pageSize=100&type=${encodeURIComponent(type)}`)
  return ((await r.json()) as { items: Issue[] }).items
}

async function openAccountIssues(page: Page, number: string, type: string): Promise<void> {
  await page.goto(`/accounts?tab=manage&q=${number}`)
  await contentShown(page, 10_000)
  await page.locator('button.qc-inv-badge', { hasText: type }).first().click()
  await page.locator('[data-test=account-issue-dialog]').getByText(`整理事项 · ${number}`).waitFor()
}

describe('account issues', () => {
  it('fills a 待补录 from the inventory row until nothing is left', async () => {
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
    await page.goto('/accounts')
    const open = (await issues(page, '待补录')).find(
      (i) => i.fields?.length === 1 && i.fields[0] === 'costPrice' && ['待上架', '已上架'].includes(i.account?.status ?? ''),
    )!
    const number = open.account!.number
    await openAccountIssues(page, number, '待补录')
    const dialog = page.locator('[data-test=account-issue-dialog]')
    await dialog.locator('[data-test=issue-fill]:visible').first().click()
    const fill = page.locator('[data-test=issue-fill-dialog]')
    await fill.getByText(`补录 ${number}`).waitFor()
    // only the price is missing: no time field, and nothing entered is refused
    expect(await fill.locator('[data-test=fill-time]').count()).toBe(0)
    await fill.getByRole('button', { name: '保存' }).click()
    await fill.locator('[data-test=fill-error]').getByText('请填写回收价或入库时间').waitFor()
    await fill.locator('input[data-test=fill-cost], [data-test=fill-cost] input').first().fill('188.5')
    await fill.getByRole('button', { name: '保存' }).click()
    await page.getByText('已补录 1 个账号').first().waitFor()
    await page.getByText('事项已全部处理').first().waitFor()
    await expect.poll(async () => (await issues(page, '待补录')).some((i) => i.id === open.id)).toBe(false)
  })

  it('merges a 疑似重复 keeping the only cost', async () => {
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
    await page.goto('/accounts')
    const [dup] = await issues(page, '疑似重复')
    const costed = dup!.accounts!.find((a) => a.costPrice)!
    const other = dup!.accounts!.find((a) => !a.costPrice)!
    await openAccountIssues(page, other.number, '疑似重复')
    const dialog = page.locator('[data-test=account-issue-dialog]')
    await dialog.getByText('疑似重复').first().click()
    await dialog.locator('[data-test=issue-merge]:visible').first().click()
    const merge = page.locator('[data-test=issue-merge-dialog]')
    await merge.getByText('对比疑似重复账号').waitFor()
    await merge.getByRole('radio', { name: other.number }).check({ force: true })
    await merge.locator('[data-test=merge-confirm]').click()
    const sure = page.locator('.qc-confirm', { hasText: '确认合并为同一账号？' })
    await sure.getByRole('button', { name: '合并' }).click()
    await page.getByText(`已合并到 ${other.number}`).first().waitFor()
    const detail = await page.request.get(`${baseUrl()}/api/v1/game-accounts/${other.id}`)
    const body = (await detail.json()) as { account: { costPrice?: string } }
    expect(body.account.costPrice).toBe(costed.costPrice)
  })

  it('opens 处理同步结果 by itself after the user’s own store sync found conflicts', async () => {
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
    await page.goto('/accounts')
    await contentShown(page, 10_000)
    // nothing of merchant's own yet: no prompt
    expect(await page.getByText('处理同步结果').count()).toBe(0)
    await control('account-issues/store-products', {
      tenantId: 't_xinghe',
      storeId: 'st_xh_px',
      products: [{ productId: 'PX-E2E-NEW', game: '王者荣耀', title: '无主商品', price: 99, loginAccount: 'nobody-here' }],
    })
    const started = await page.request.post(`${baseUrl()}/api/v1/account-sync/stores/st_xh_px/sync`, {
      data: {},
      headers: { 'X-QC-Client': 'web' },
    })
    expect(started.status()).toBe(201)
    await control('tasks/run', {})
    await page.reload()
    const dialog = page.locator('[data-test=account-issue-dialog]')
    await dialog.getByText('处理同步结果').waitFor({ timeout: 15_000 })
    await dialog.getByText('你发起的账号同步发现以下事项').waitFor()
    await dialog.getByText('待关联 1').waitFor()
    await page.locator('[data-test=sync-issues]').waitFor()
  })
})
