import { readFile } from 'node:fs/promises'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { contentShown, control, signInThroughApi, useBrowser } from './harness'

const browser = useBrowser()

async function open(user: string, path: string): Promise<Page> {
  const page = await browser.newPage((ctx) => signInThroughApi(ctx, user))
  await page.goto(path)
  await contentShown(page, 10_000)
  return page
}

async function chooseTenant(page: Page, name: string): Promise<void> {
  await page.locator('.qc-chip[data-field=tenantId] .qc-chip__main').click()
  await page.getByRole('option', { name }).click()
}

describe('tenant tasks and login machines', () => {
  it('switches a company’s log upload on, reads two uploaded files interleaved and saves one as NDJSON', async () => {
    const page = await open('operator', '/tenant-tasks')
    await page.locator('[data-test=agent-online]').getByText(/在线 \d+ \/ 共 \d+/).waitFor()
    await chooseTenant(page, '云帆游戏商行')
    await page.locator('[data-test=agent-line]', { hasText: '演示登录机 · 在线 · 演示员工' }).waitFor()

    await page.locator('[data-test=agent-logs]').click()
    const dialog = page.locator('[data-test=agent-log-dialog]')
    await dialog.getByText('云帆游戏商行登录机日志').waitFor()
    await dialog.locator('[data-test=upload-status]', { hasText: '未开启上报' }).waitFor()
    await dialog.getByText('暂无上报的日志').waitFor()
    await dialog.locator('[data-test=upload-on]', { hasText: '开启上报' }).click()
    await page.getByText('已开启日志上报 10 分钟，登录机在线时会自动上传').waitFor()
    await dialog.locator('[data-test=upload-status]', { hasText: /上报中，.* 自动关闭 · 开启人 平台超管/ }).waitFor()
    await dialog.locator('[data-test=upload-on]', { hasText: '重新计时' }).waitFor()

    const t = Date.UTC(2026, 11, 20, 2, 0, 0)
    const entry = (at: number, message: string, code: string) => ({ at, message, code, level: 'info', source: 'task', fields: { step: message } })
    await control('login-machine/upload', { tenantId: 't_yunfan', entries: [entry(t + 1000, '甲一', 'PT-A'), entry(t + 3000, '甲二', 'PT-A')] })
    await control('login-machine/upload', { tenantId: 't_yunfan', entries: [entry(t + 2000, '乙一', 'PT-B'), entry(t + 4000, '乙二', 'PT-B')] })

    // the files are listed when the dialog opens
    await dialog.locator('.el-dialog__headerbtn').first().click()
    await dialog.waitFor({ state: 'hidden' })
    await page.locator('[data-test=agent-logs]').click()
    const rows = dialog.locator('[data-test=log-files] tbody tr')
    await expect.poll(() => rows.count()).toBe(2)
    for (let i = 0; i < 2; i++) await rows.nth(i).locator('.el-checkbox').click()
    await dialog.locator('[data-test=view-ticked]').click()
    const results = dialog.locator('[data-test=log-results]')
    await results.getByText('所选文件共 4 条日志').waitFor()
    const messages = await results.locator('.qc-log-entry__message').allTextContents()
    expect(messages.map((m) => m.trim())).toEqual(['乙二', '甲二', '乙一', '甲一'])

    await results.locator('[data-test=log-entry]').first().click()
    const fields = page.locator('[data-test=entry-fields]')
    await fields.getByText('乙二').waitFor()
    await fields.getByText('演示登录机').waitFor()
    await page.locator('.el-dialog', { hasText: '日志详情' }).locator('.el-dialog__headerbtn').click()
    await fields.waitFor({ state: 'hidden' })

    const [download] = await Promise.all([page.waitForEvent('download'), rows.first().locator('[data-test=log-download]').click()])
    expect(download.suggestedFilename()).toMatch(/^云帆游戏商行-login-.+\.ndjson$/)
    const lines = (await readFile((await download.path())!, 'utf8')).split('\n').filter(Boolean)
    expect(lines).toHaveLength(2)
    for (const line of lines) expect(JSON.parse(line)).toMatchObject({ level: 'info', source: 'task', deviceName: '演示登录机' })
  })

  it('reissues a failed listing task, which the merchant then sees as sent again by the platform', async () => {
    const made = (await (
      await control('tasks', { tenantId: 't_xinghe', type: '上架', accountIds: ['xinghe-A00007'], storeIds: ['st_xh_px'] })
    ).json()) as { id: string; code: string }
    await control(`tasks/${made.id}/items`, { status: '失败', message: '平台返回失败' })

    const page = await open('operator', '/tenant-tasks')
    const search = page.getByPlaceholder('搜索账号编号、平台商品编号或任务编号')
    await search.fill(`  ${made.code} `)
    await search.press('Enter')
    const row = page.locator('[data-test=tenant-tasks-table] tbody tr', { has: page.locator(`[data-task-code="${made.code}"]`) })
    await row.getByText('失败', { exact: true }).waitFor()
    await row.getByText('失败 1').waitFor()
    await row.locator('[data-test=reissue]').click()
    const ask = page.getByRole('alertdialog', { name: '重新发起星河数码科技有限公司的上架任务？' })
    await ask.getByText('任务内失败、待人工的明细重新排队，已成功的不会重复执行，由该租户的登录机执行').waitFor()
    await page.locator('.qc-confirm').getByRole('button', { name: '重新发起' }).click()
    await page.getByText('已重新发起 1 条，等待星河数码科技有限公司的登录机执行').waitFor()
    await row.getByText('由平台重新发起').waitFor()
    await row.getByText('排队', { exact: true }).waitFor()

    const merchant = await open('merchant', `/tasks?keyword=${made.code}`)
    const task = merchant.locator(`.qc-task[data-task-id="${made.id}"]`)
    await task.locator('[title="由平台重新发起"]').waitFor()
    await task.locator('.qc-task__line').first().click()
    await task.getByText(/由平台重新发起（/).first().waitFor()
  })
})
