import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { clearCounters, contentShown, control, counters, signInThroughApi, useBrowser } from './harness'

const browser = useBrowser()

const message = (page: Page, text: string) => page.locator('.el-message').filter({ hasText: text }).first()
const listCalls = async () =>
  Object.entries(await counters())
    .filter(([k]) => /^GET .*\/saas\/platform-games$/.test(k))
    .reduce((n, [, v]) => n + v, 0)

async function openPlatformGames(): Promise<Page> {
  const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'operator'))
  await page.goto('/games')
  await contentShown(page, 10_000)
  await page.getByRole('button', { name: '螃蟹游戏' }).click()
  await page.getByRole('dialog', { name: '螃蟹游戏' }).waitFor()
  return page
}

describe('the 螃蟹 game catalogue', () => {
  it('queues a sync while the platform machine is offline, fills the list once it runs and enables a game', async () => {
    await control('platform-games/forget')
    await control('login-machine', { platform: true, online: false })
    const page = await openPlatformGames()
    const dialog = page.getByRole('dialog', { name: '螃蟹游戏' })
    const bar = page.getByTestId('platform-agent-bar')
    await bar.getByText('离线', { exact: true }).waitFor()
    await dialog.getByTestId('catalogue-line').getByText(/^尚未同步 · 待适配 1 个 · 已适配 3 个$/).waitFor()

    await dialog.getByRole('button', { name: '立即同步' }).click()
    await message(page, '平台登录机离线，同步已排队，上线后自动执行').waitFor()
    await bar.getByText('平台登录机离线，平台同步任务排队等待上线后执行（游戏目录同步已排队）').waitFor()

    // The machine comes back: the queued sync starts; asked again, the list follows it.
    await control('login-machine', { platform: true, online: true })
    await control('clock', { advanceSeconds: 3 })
    await bar.getByRole('button', { name: '刷新平台登录机状态' }).click()
    await bar.getByText('在线', { exact: true }).waitFor()
    await dialog.getByRole('button', { name: '立即同步' }).click()
    await message(page, '已开始同步，完成后自动刷新').waitFor()
    await dialog.getByTestId('catalogue-line').getByText('正在同步').waitFor({ timeout: 8000 })
    await control('platform-syncs', { kind: 'catalogue', outcome: 'finish' })
    await dialog.getByText('共 45 条').waitFor({ timeout: 8000 })
    await dialog.getByTestId('catalogue-line').getByText(/^同步于 .* · 共 45 个，商家已开通 \d+ 个/).waitFor()
    // Nothing is scheduled once the sync has ended.
    await clearCounters()
    await page.waitForTimeout(3500)
    expect(await listCalls()).toBe(0)

    await dialog.getByPlaceholder('搜索游戏名称或螃蟹游戏 ID').fill('第五人格')
    const row = dialog.locator('.el-table__row', { hasText: '第五人格' }).first()
    await row.getByRole('button', { name: '启用' }).click()
    const link = page.getByRole('dialog', { name: '启用「第五人格」' })
    await link.getByRole('button', { name: '第五人格 · 1010' }).waitFor()
    expect(await link.getByPlaceholder('盼之没有该游戏时留空').inputValue()).toBe('1010')
    await link.getByRole('button', { name: '确认启用' }).click()
    await message(page, '已启用「第五人格」，适配完成后标记已适配').waitFor()
    await row.getByText('待适配').waitFor()
    await page.keyboard.press('Escape')
    await page.locator('[data-game="第五人格"]').getByText('待适配').waitFor()
  })

  it('imports a new field of a publishing page into the attribute designer', async () => {
    // A field of its own each attempt: a retry finds the first one imported.
    const label = `战力称号${Date.now() % 100000}`
    await control('game-configs/capture', {
      gameId: 'g_wzry',
      platform: 'pangxie',
      addFields: [{ key: `hero_power_${Date.now()}`, label, required: false, control: 'single', options: [{ text: '国服' }, { text: '省级' }], modes: ['单个发布'] }],
    })
    const page = await openPlatformGames()
    await page.getByRole('dialog', { name: '螃蟹游戏' }).getByRole('button', { name: '查看快照' }).click()
    const overview = page.getByRole('dialog', { name: '游戏配置快照' })
    const wzry = overview.locator('.el-table__row', { hasText: '王者荣耀' })
    await wzry.locator('[data-platform="pangxie"]').getByRole('button', { name: '查看' }).click()
    const detail = page.getByRole('dialog', { name: '王者荣耀 · 螃蟹配置快照' })
    const change = detail.locator('.el-table__row', { hasText: label })
    await change.getByText('新字段').waitFor()
    await change.locator('.el-checkbox').click()
    await detail.getByRole('button', { name: '导入所选' }).click()
    await message(page, '已导入所选变化').waitFor()
    await change.getByText('已导入').waitFor()
    await change.getByText(`已新增字段「${label}」及 2 个选项`).waitFor()

    await page.keyboard.press('Escape')
    await page.keyboard.press('Escape')
    await page.keyboard.press('Escape')
    await page.locator('[data-game="王者荣耀"]').getByRole('button', { name: '属性配置' }).click()
    await page.locator('.qc-ad').getByText('表单设计').click()
    await page.locator('.qc-ad').locator(`[data-field="${label}"]`).waitFor()
  })
})
