import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { contentShown, openAs, resetService, useBrowser } from './harness'

const browser = useBrowser()

const row = (page: Page, name: string) => page.locator('tr', { hasText: name })
const setting = (page: Page, key: string) => page.locator(`[data-setting=${key}]`)

describe('trading platforms and global settings', () => {
  it('operator disables 盼之, sets up its sync account and changes the settings', async () => {
    await resetService()
    const page = await openAs(browser, 'operator', '/platforms')
    await page.getByText('晴川号商工作台内置的交易平台，商家可接入已启用平台的店铺').waitFor()

    // the cells: signed in, expired, and a platform without sync accounts
    await row(page, '螃蟹').getByText('已登录').waitFor()
    await row(page, '螃蟹').getByText('px_880123').waitFor()
    await row(page, '盼之').getByText('登录已失效').waitFor()
    await row(page, '奇遇').getByText('不支持').waitFor()
    expect(await row(page, '奇遇').getByText('未设置').count()).toBe(1)

    // disabling asks first
    await row(page, '盼之').locator('.el-switch').click()
    await page.getByText('禁用盼之？').waitFor()
    await page.getByText('禁用后所有商家不能新建或启用盼之店铺，也不能向盼之上架账号').waitFor()
    await page.locator('.qc-confirm').getByRole('button', { name: '禁用', exact: true }).click()
    await page.getByText('已禁用盼之').waitFor()
    await expect.poll(() => row(page, '盼之').locator('.el-switch').getAttribute('class')).not.toContain('is-checked')
    const panzhiEnabled = await page.evaluate(async () => {
      const r = await fetch('/api/v1/saas/channels')
      return ((await r.json()) as { items: { code: string; enabled: boolean }[] }).items.find((c) => c.code === 'panzhi')?.enabled
    })
    expect(panzhiEnabled).toBe(false)

    // a new sync account for 盼之: the password is sent, never shown back
    await page.getByRole('button', { name: '删除盼之同步账号' }).click()
    await page.getByText('删除盼之同步账号？').waitFor()
    await page.locator('.qc-confirm').getByRole('button', { name: '删除', exact: true }).click()
    await page.getByText('已删除盼之同步账号').waitFor()
    await page.getByRole('button', { name: '设置盼之同步账号' }).click()
    const dialog = page.getByRole('dialog', { name: '设置盼之同步账号' })
    await dialog.getByPlaceholder('选填，用于掉线自动重登').fill('13900001111')
    await dialog.getByPlaceholder('选填，加密保存').fill('pz-pass-1')
    await dialog.getByRole('button', { name: '保存' }).click()
    await page.getByText('同步账号已设置，请在平台登录机登录').waitFor()
    await row(page, '盼之').getByText('未登录').waitFor()
    await row(page, '盼之').getByText('139****11').waitFor()
    expect(await page.content()).not.toContain('pz-pass-1')

    // global settings: each row loads on its own, the sync interval is changed
    await page.goto('/settings/platform')
    await contentShown(page, 10_000)
    await setting(page, 'sync').getByText('20 分钟内只能同步一次').waitFor()
    await setting(page, 'recent').getByText('每个工作身份保留 8 条记录').waitFor()
    await setting(page, 'callback').getByText('未配置，不推送').waitFor()
    await setting(page, 'sync').getByRole('button', { name: '修改' }).click()
    const sync = page.getByRole('dialog', { name: '修改同步间隔' })
    expect(await sync.getByRole('button', { name: '保存' }).isDisabled()).toBe(true)
    await sync.locator('input').fill('1441')
    await sync.getByRole('button', { name: '保存' }).click()
    await sync.getByText('最多 1440 分钟').waitFor()
    await sync.locator('input').fill('30')
    await sync.getByRole('button', { name: '保存' }).click()
    await page.getByText('同步间隔已保存').waitFor()
    await setting(page, 'sync').getByText('30 分钟内只能同步一次').waitFor()

    // lowering the recent limit warns first
    await setting(page, 'recent').getByRole('button', { name: '修改' }).click()
    const recent = page.getByRole('dialog', { name: '修改最近访问' })
    await recent.locator('input').fill('5')
    await recent.getByText('保存后将移除所有账号超出数量的较早记录，增加数量不会恢复已移除的记录').waitFor()
    await recent.getByRole('button', { name: '保存' }).click()
    await page.getByText('最近访问设置已保存').waitFor()
    await setting(page, 'recent').getByText('每个工作身份保留 5 条记录').waitFor()

    // the callback gets a secret on its first save, shown by its start only
    await setting(page, 'callback').getByRole('button', { name: '修改' }).click()
    const cb = page.getByRole('dialog', { name: '修改客服系统回调' })
    await cb.getByPlaceholder('填写完整网址').fill('ftp://cs.example/hook')
    await cb.getByRole('button', { name: '保存' }).click()
    await cb.getByText('须为 http 或 https 开头的完整网址').waitFor()
    await cb.getByPlaceholder('填写完整网址').fill('https://cs.example/hook')
    await cb.getByRole('button', { name: '保存' }).click()
    await page.getByText('客服系统回调已保存').waitFor()
    await setting(page, 'callback').getByText('https://cs.example/hook').waitFor()
    const shown = await setting(page, 'callback').locator('.qc-gs-secret').textContent()
    expect(shown).toMatch(/qcs_\w{5}••••••••/)
    await page.close()
  })

  it('a row that cannot load says so and loads again on request', async () => {
    await resetService()
    const page = await openAs(browser, 'operator', '/settings/platform')
    await setting(page, 'renovate').getByText('下架后等待 15 秒再上架 · 每个号间隔 0 秒 · 两批翻新间隔 0 分钟').waitFor()
    let fail = true
    await page.route('**/api/v1/saas/session-check-settings', (route) => (fail ? route.fulfill({ status: 503, body: '{}' }) : route.continue()))
    await page.reload()
    await contentShown(page, 10_000)
    await setting(page, 'sessionCheck').getByText('暂时无法加载设置').waitFor()
    await setting(page, 'sync').getByText('20 分钟内只能同步一次').waitFor()
    fail = false
    await setting(page, 'sessionCheck').getByRole('button', { name: '重新加载' }).click()
    await setting(page, 'sessionCheck').getByText('每 3 分钟检查一次').waitFor()
    await page.close()
  })
})
