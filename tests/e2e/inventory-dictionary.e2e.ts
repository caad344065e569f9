import { describe, expect, it } from 'vitest'
import type { Page, Request } from 'playwright-core'
import { contentShown, signInThroughApi, useBrowser } from './harness'

const browser = useBrowser()

async function open(user: string, watch?: (r: Request) => void): Promise<Page> {
  const page = await browser.newPage((ctx) => signInThroughApi(ctx, user))
  if (watch) page.on('request', watch)
  await page.goto('/accounts?tab=manage')
  await contentShown(page, 10_000)
  await page.locator('[data-test=accounts-table] tr.qc-table__row').first().waitFor()
  await page.locator('[data-test=more-filters]').click()
  return page
}

/** Opens a select of the bar (收号渠道 unless told) and returns its editor. */
async function openSelect(page: Page, field = 'recoveryChannelId') {
  await page.locator(`.qc-chip[data-field=${field}] .qc-chip__main`).click()
  const editor = page.locator('.qc-filter-editor:visible')
  await editor.waitFor()
  return editor
}

describe('the dictionary selects of the inventory', () => {
  it('manage the dictionary in a dialog on the select’s type, keep the chosen value, and offer a new channel at once', async () => {
    const seen: URLSearchParams[] = []
    const page = await open('merchant', (r) => {
      const u = new URL(r.url())
      if (u.pathname === '/api/v1/game-accounts') seen.push(u.searchParams)
    })

    let editor = await openSelect(page)
    await editor.getByRole('option', { name: '闲鱼' }).click()
    await expect.poll(() => seen[seen.length - 1]?.get('recoveryChannelId')).toBe('xianyu')
    const requests = seen.length

    editor = await openSelect(page)
    expect(await editor.getByRole('option').allTextContents()).not.toContain('管理标签和渠道')
    await editor.getByRole('button', { name: '管理标签和渠道' }).click()
    const manager = page.getByRole('dialog', { name: '管理标签和渠道' })
    await manager.getByText('维护收号渠道、分发标签、包赔配置、销售类型和账号标签').waitFor()
    expect(await manager.getByRole('tab', { selected: true }).textContent()).toBe('收号渠道')
    await manager.locator('.qc-table tr', { hasText: 'wechat-group' }).waitFor()
    // the entry is no filter value
    expect(await page.locator('.qc-chip[data-field=recoveryChannelId]').textContent()).toContain('收号渠道：闲鱼')

    await manager.getByRole('button', { name: '新增收号渠道' }).click()
    const add = page.getByRole('dialog', { name: '新增收号渠道' })
    await add.getByRole('textbox').nth(0).fill('douyin')
    await add.getByRole('textbox').nth(1).fill('抖音直播间')
    await add.getByRole('button', { name: '保存' }).click()
    await add.waitFor({ state: 'hidden' })
    await manager.locator('.qc-table tr', { hasText: 'douyin' }).getByText('抖音直播间').waitFor()

    await manager.locator('.el-dialog__headerbtn').click()
    await manager.waitFor({ state: 'hidden' })
    editor = await openSelect(page)
    await editor.getByRole('option', { name: '抖音直播间' }).waitFor()
    expect(await page.locator('.qc-chip[data-field=recoveryChannelId]').textContent()).toContain('收号渠道：闲鱼')
    expect(seen.slice(requests).every((q) => q.get('recoveryChannelId') === 'xianyu')).toBe(true)

    // the other dictionary selects open the manager on their own type
    await page.locator('.qc-chip[data-field=recoveryChannelId] .qc-chip__main').click()
    await editor.waitFor({ state: 'hidden' })
    await (await openSelect(page, 'distributionTagId')).getByRole('button', { name: '管理标签和渠道' }).click()
    await expect.poll(() => manager.getByRole('tab', { selected: true }).textContent()).toBe('分发标签')
  })

  it('a user without dictionary-items.view gets no manager entry', async () => {
    const page = await open('clerk')
    const editor = await openSelect(page)
    await editor.getByRole('option').first().waitFor()
    expect(await editor.getByRole('button', { name: '管理标签和渠道' }).count()).toBe(0)
    expect(await editor.textContent()).not.toContain('管理标签和渠道')
  })
})
