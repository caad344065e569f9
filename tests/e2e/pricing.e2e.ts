// 智能改价 in Chromium: a rule created in the dialog runs once the service clock passes its time,
// its log shows both stores' quotes and one store's refused push; three batches use up the day's
// quota and the dialog then keeps "立即执行" disabled.
import { afterEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { control, openAs, resetService, useBrowser } from './harness'

const browser = useBrowser()

async function pick(page: Page, label: string, option: string): Promise<void> {
  await page.getByRole('dialog').locator('.el-form-item', { hasText: label }).first().locator('.el-select__wrapper').click()
  await page.locator('.el-select-dropdown__item:visible').filter({ hasText: option }).first().click()
  await page.keyboard.press('Escape')
}

const HOUR = 3600_000

/**
 * The service clock, moved past the tenants' midnight (UTC+8) when the three hours ahead would
 * cross it: a rule set an hour on runs in the same tenant day as it was saved.
 */
async function clockWithinOneDay(): Promise<number> {
  const now = Date.now()
  const local = (now + 8 * HOUR) % (24 * HOUR)
  if (local < 21 * HOUR) return now
  const at = now + (24 * HOUR - local) + 5 * 60_000
  await control('clock', { now: new Date(at).toISOString() })
  return at
}

/** An hour after `from` in the tenants' day (UTC+8), as "HH:MM". */
function anHourOn(from: number): string {
  const t = new Date(from + 9 * HOUR)
  return `${String(t.getUTCHours()).padStart(2, '0')}:${String(t.getUTCMinutes()).padStart(2, '0')}`
}

afterEach(async () => {
  await control('clock', { now: null }).catch(() => undefined)
})

describe('automatic pricing', () => {
  it('a new rule runs past its time and the log shows each store, a refused push among them', async () => {
    await resetService()
    await control('jobs', { paused: true })
    const from = await clockWithinOneDay()
    const page = await openAs(browser, 'merchant', '/auto-pricing')
    // the demo's own rule stays out of the way, whatever hour the moves below pass
    const off = await page.evaluate(async () => {
      const r = await fetch('/api/v1/auto-pricing/rules/pr_demo_wzry', {
        method: 'PATCH',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ enabled: false }),
      })
      return r.status
    })
    expect(off).toBe(200)
    await page.getByRole('button', { name: '新增定时降价' }).click()
    const dialog = page.getByRole('dialog', { name: '新增定时降价' })
    await dialog.getByRole('button', { name: '保存' }).click()
    await dialog.getByText('请选择游戏').waitFor()
    await pick(page, '游戏', '王者荣耀')
    await dialog.getByLabel('降价幅度').fill('0.5')
    await dialog.getByRole('button', { name: '保存' }).click()
    await dialog.getByText('须在 1% 到 99% 之间').waitFor()
    await dialog.getByLabel('降价幅度').fill('8')
    await dialog.getByLabel('执行时刻').fill(anHourOn(from))
    await dialog.getByLabel('每天处理数量').fill('5')
    // the demo's accounts around their floors: one above it, one below it
    await dialog.getByLabel('报价最小金额').fill('600')
    await dialog.getByLabel('报价最大金额').fill('700')
    await expect.poll(() => dialog.locator('[data-test=pricing-summary]').textContent()).toContain(
      '王者荣耀中报价 600 ~ 700 元、入库时间满 7 天的已上架账号按最远批次取最多 5 个，各降 8%',
    )
    const created = page.waitForResponse((r) => r.url().endsWith('/api/v1/auto-pricing/rules') && r.request().method() === 'POST')
    await dialog.getByRole('button', { name: '保存' }).click()
    expect((await created).status()).toBe(201)
    await dialog.waitFor({ state: 'detached' })
    const row = page.locator('[data-test=pricing-rules] tr', { hasText: '8%' })
    await row.first().waitFor()

    // the first cut's push to 星河盼之店 is refused
    await control('platforms/stores/st_xh_pz/fail-next', { op: 'price', message: '平台返回：改价过于频繁' })
    await control('clock', { advanceSeconds: 2 * 3600 })
    await page.getByRole('tab', { name: '改价日志' }).click()
    const refused = page.locator('[data-test=pricing-logs] tr', { hasText: '平台返回：改价过于频繁' })
    await refused.waitFor()
    expect(await refused.textContent()).toContain('星河旗舰店：')
    expect(await refused.textContent()).toContain('定时降价')
    // 688.00 less 8 %; the one below its floor stays
    expect(await refused.textContent()).toContain('632.96')
    expect(await refused.textContent()).toContain('星河盼之店：685.00 → 平台返回：改价过于频繁')
    // the old price is struck through
    expect(await refused.locator('del').count()).toBe(1)

    // the account's issue, where the service keeps account issues
    const issues = await page.evaluate(async () => {
      const r = await fetch('/api/v1/account-issues?page=1&pageSize=100&type=改价未同步')
      return ((await r.json()) as { items: { type: string }[] }).items
    })
    expect(issues?.some((i) => i.type === '改价未同步')).toBe(true)

    // the rule's last run
    await page.getByRole('tab', { name: '定时降价任务' }).click()
    await page.locator('[data-test=pricing-rules] tr', { hasText: '600.00 ~ 700.00' }).filter({ hasText: '降价 1 个' }).waitFor()
  })

  it('three batches use up the day and the fourth cannot start', async () => {
    await resetService()
    const page = await openAs(browser, 'merchant', '/auto-pricing?tab=batches')
    for (let i = 1; i <= 3; i++) {
      await page.getByRole('button', { name: '单次降价', exact: true }).click()
      const dialog = page.getByRole('dialog').filter({ has: page.locator('[data-test=pricing-batch-dialog]') }).or(page.locator('[data-test=pricing-batch-dialog]'))
      await page.locator('[data-test=pricing-quota]').getByText(`今天已执行 ${i - 1} / 3 次`).waitFor()
      expect(await dialog.first().locator('[data-test=pricing-summary]').textContent()).toContain('立即对全部游戏中')
      await page.getByLabel('固定金额减价').fill('1')
      const run = page.waitForResponse((r) => r.url().endsWith('/api/v1/auto-pricing/batches') && r.request().method() === 'POST')
      await page.getByRole('button', { name: '立即执行' }).click()
      const answer = await run
      expect(answer.status()).toBe(201)
      expect(answer.request().headers()['idempotency-key']).toBeTruthy()
      await page.getByText(/已降价 \d+ 个账号/).first().waitFor()
      await page.locator('[data-test=pricing-batch-dialog]').waitFor({ state: 'detached' })
    }
    await expect.poll(() => page.locator('[data-test=pricing-batches] tbody tr', { hasText: '固定金额降价 1.00 元' }).count()).toBe(3)
    await page.getByRole('button', { name: '单次降价', exact: true }).click()
    await page.locator('[data-test=pricing-quota]').getByText('今天已执行 3 / 3 次').waitFor()
    await page.getByText('为维持第三方平台稳定，每天最多执行 3 次，今天已用完，请明天再试').waitFor()
    expect(await page.getByRole('button', { name: '立即执行' }).isDisabled()).toBe(true)
  })
})
