import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { baseUrl, openAs, settledPath, signInThroughApi, useBrowser } from './harness'

const browser = useBrowser()
const message = (page: Page, text: string | RegExp) => page.locator('.el-message').filter({ hasText: text }).first()

const saved = (page: Page) =>
  page.waitForResponse((r) => r.url().endsWith('/api/v1/saas/platform-profile') && r.request().method() === 'PUT')

describe('platform profile', () => {
  it('a new name reaches the window title and the sign-in page at once; closing registration removes its entry', async () => {
    const page = await openAs(browser, 'operator', '/settings/platform-profile')
    await page.locator('[data-test=profile-name]').waitFor()
    await page.locator('[data-test=edit-profile]').click()
    const dialog = page.locator('[data-test=profile-dialog]')
    await dialog.locator('[data-field=name] input').fill('晴川测试台')
    await dialog.locator('[data-field=email] input').fill('kefu@localhost')
    const put = saved(page)
    await dialog.getByRole('button', { name: '保存' }).click()
    expect((await put).status()).toBe(200)
    await message(page, '平台信息已保存').waitFor()
    await expect.poll(() => page.title()).toBe('晴川测试台')
    await page.locator('[data-setting=profile]', { hasText: '邮箱：kefu@localhost' }).waitFor()

    const toggle = saved(page)
    await page.locator('[data-test=registration-switch]').click()
    expect((await toggle).status()).toBe(200)
    await message(page, '已关闭注册').waitFor()
    await page.locator('[data-setting=registration]', { hasText: '未开放' }).waitFor()

    // Signing out lands on the sign-in page of the same run: the new name, no registration entry.
    await page.locator('[data-test=user-menu]').click()
    await page.getByRole('menuitem', { name: '退出登录' }).click()
    await settledPath(page, '/login')
    await page.getByText('登录晴川测试台，继续今天的工作').waitFor()
    expect(await page.title()).toBe('晴川测试台')
    expect(await page.getByText('没有账号？免费注册').count()).toBe(0)
  })
})

interface AccountRow { tenantId: string; id: string; number: string; listingCount: number; status: string }

describe('tenant accounts', () => {
  it('a reset leaves the account 待上架 with no store records in its tenant inventory', async () => {
    // An account of 星河数码 with store records, found the way the operator's search links to it.
    const op = await openAs(browser, 'operator', '/platform-accounts')
    const rows = (await (await op.request.get(`${baseUrl()}/api/v1/saas/platform-accounts?tenantId=t_xinghe&status=${encodeURIComponent('已上架')}&pageSize=50`)).json()) as {
      items: AccountRow[]
    }
    const target = rows.items.find((r) => r.listingCount > 0)!
    expect(target).toBeTruthy()
    await op.goto(`/platform-accounts?keyword=${target.number}&tenantId=t_xinghe`)
    const table = op.locator('[data-test=platform-accounts]')
    const row = table.locator('tr.qc-table__row', { hasText: target.number })
    await expect.poll(() => table.locator('tr.qc-table__row').count()).toBe(1)
    await row.getByRole('button', { name: `复位${target.number}到初始状态` }).click()

    const confirm = op.locator('.qc-confirm', { hasText: `复位星河数码科技有限公司的账号${target.number}？` })
    await confirm.getByText(`当前有 店铺记录 ${target.listingCount}`, { exact: false }).waitFor()
    const box = confirm.locator('[data-test=clear-tasks]')
    expect(await box.locator('input').isChecked()).toBe(true)
    const reset = op.waitForResponse((r) => r.url().includes(`/${target.id}/actions/reset`))
    await confirm.getByRole('button', { name: '确认复位' }).click()
    const answer = await reset
    expect(answer.status()).toBe(200)
    expect(JSON.parse(answer.request().postData() ?? '{}')).toEqual({ clearTasks: true })
    await message(op, new RegExp(`^已复位${target.number}，删除店铺记录 ${target.listingCount} 条、截图 \\d+ 张，清空任务 \\d+ 条$`)).waitFor()
    await row.getByText('待上架').waitFor()

    // The tenant's own inventory: the account waits for listing and no store shows it.
    const merchant = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
    const listed = merchant.waitForResponse((r) => r.url().includes('/api/v1/game-accounts?') && r.url().includes(target.number))
    await merchant.goto(`/accounts?tab=manage&q=${target.number}`)
    const items = ((await (await listed).json()) as { items: { number: string; status: string; channelStates: unknown[] }[] }).items
    const mine = items.find((a) => a.number === target.number)!
    expect(mine.status).toBe('待上架')
    expect(mine.channelStates).toEqual([])
    await merchant.locator('tr.qc-table__row', { hasText: target.number }).getByText('待上架').first().waitFor()
  })
})
