import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { contentShown, control, signInThroughApi, useBrowser } from './harness'

const browser = useBrowser()

async function openTasks(init?: (page: Page) => Promise<void>): Promise<Page> {
  const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
  if (init) await init(page)
  await page.goto('/tasks')
  await contentShown(page, 10_000)
  await page.getByText('账号上架、下架、翻新与状态同步由后台按店铺执行，失败或需要人工处理的明细在这里跟进').first().waitFor()
  return page
}

const rows = (page: Page) => page.locator('.qc-task')
const view = (page: Page, key: string) => page.locator(`.qc-tasks__view[data-view=${key}]`)


describe('task center', () => {
  it('lists the demo tasks and shows a sync started on the service first, without a reload', async () => {
    await control('clock', { now: null })
    const page = await openTasks()
    await view(page, 'active').waitFor()
    await expect.poll(() => rows(page).count()).toBeGreaterThanOrEqual(3)
    await view(page, 'scheduled').getByText('预约 1').waitFor()
    // the menu entry counts the active tasks
    await expect.poll(async () => Number((await page.locator('.qc-menu__badge').first().textContent())?.trim() || 0)).toBeGreaterThanOrEqual(3)
    await view(page, 'all').click()
    await page.locator('.qc-task[data-state="部分失败"]').first().waitFor()
    await page.locator('.qc-task[data-state="已取消"]').first().waitFor()
    await page.locator('.qc-task', { hasText: '已处理 ' }).first().waitFor()

    const made = (await (await control('tasks', { tenantId: 't_xinghe', type: '同步账号', storeId: 'st_xh_px' })).json()) as { id: string }
    await expect
      .poll(() => rows(page).first().getAttribute('data-task-id'), { timeout: 7000, interval: 250 })
      .toBe(made.id)
    await rows(page).first().getByText('同步账号').waitFor()
  })

  it('retries a failed item and completes a needs-a-person one by hand', async () => {
    const page = await openTasks()
    await view(page, 'all').click()
    const id = await page.locator('.qc-task[data-state="部分失败"]').first().getAttribute('data-task-id')
    const task = page.locator(`.qc-task[data-task-id="${id}"]`)
    await task.locator('.qc-task__line').click()
    const failed = task.locator('.qc-task-item', { has: page.locator('.qc-task-item__badge', { hasText: /^失败$/ }) })
    await failed.getByText('失败详情（1 次）').waitFor()
    await failed.getByRole('button', { name: '重试' }).click()
    await page.getByText('已重新排队').first().waitFor()
    await expect.poll(() => task.locator('.qc-task-item__badge', { hasText: /^失败$/ }).count()).toBe(0)

    const person = task.locator('.qc-task-item', { has: page.locator('.qc-task-item__badge', { hasText: '待人工' }) })
    await person.getByRole('button', { name: '手动完成' }).click()
    await person.locator('form').getByRole('button', { name: '手动完成' }).click()
    await person.getByText('请填写平台商品编号').waitFor()
    await person.locator('input[name=externalId]').fill('PX-MANUAL-9')
    await person.locator('form').getByRole('button', { name: '手动完成' }).click()
    await page.getByText('已记为上架中').waitFor()
    await task.locator('.qc-task-item', { hasText: '商品编号 PX-MANUAL-9' }).getByText('上架成功').waitFor()
    expect(await task.locator('.qc-task-item__badge', { hasText: '待人工' }).count()).toBe(0)
  })

  it('a scheduled task shows 预约中, turns 排队 after a clock jump and can be cancelled', async () => {
    await control('clock', { now: null })
    const nowRes = (await (await control('clock', {})).json()) as { now: string }
    const page = await openTasks(async (p) => {
      await p.clock.install({ time: new Date(nowRes.now) })
    })
    // a second schedule, cancelled while it waits
    const later = new Date(Date.parse(nowRes.now) + 5 * 3600_000).toISOString()
    const extra = (await (
      await control('tasks', { tenantId: 't_xinghe', type: '上架', accountIds: ['xinghe-A00007'], storeIds: ['st_xh_px'], scheduledAt: later })
    ).json()) as { id: string }
    await page.reload()
    await contentShown(page, 10_000)
    await view(page, 'scheduled').getByText('预约 2').click()
    const own = page.locator(`.qc-task[data-task-id="${extra.id}"]`)
    await own.getByRole('button', { name: '取消预约' }).click()
    await page.getByText('取消螃蟹·星河旗舰店预约上架？').waitFor()
    await page.locator('.qc-confirm').getByRole('button', { name: '取消预约' }).click()
    await page.getByText('已取消预约').waitFor()
    await page.clock.runFor(6000)
    await expect.poll(() => own.count()).toBe(0)

    const task = page.locator('.qc-task').first()
    await task.locator('.qc-task__state', { hasText: '预约中' }).waitFor()
    await task.getByText(/还有 \d+ 小时 \d+ 分/).first().waitFor()

    await control('clock', { advanceSeconds: 3 * 3600 + 60 })
    await page.clock.fastForward(3 * 3600_000 + 60_000)
    await page.clock.runFor(6000)
    // the last schedule started: the scheduled view goes, the task is queued among the active ones
    await view(page, 'active').and(page.locator('.is-active')).waitFor()
    const queued = page.locator('.qc-task[data-state="排队"]', { hasText: '预约 ' }).first()
    await queued.waitFor()
    expect(await view(page, 'scheduled').count()).toBe(0)

    await queued.getByRole('button', { name: '更多' }).click()
    await page.getByRole('menuitem', { name: '取消未完成明细' }).click()
    await page.locator('.qc-confirm').getByRole('button', { name: '取消', exact: true }).click()
    await page.getByText('已取消', { exact: true }).first().waitFor()
    await control('clock', { now: null })
  })
})
