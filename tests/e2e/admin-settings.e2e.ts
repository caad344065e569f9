// The operator's API keys and the open interface, a new avatar in the shell, a password change, and
// an account the operator creates in "/users".
import { writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { baseUrl, contentShown, demoPassword, settledPath, signInThroughApi, signInThroughUi, useBrowser } from './harness'

const browser = useBrowser()

async function open(user: string, path: string, heading: string): Promise<Page> {
  const page = await browser.newPage((ctx) => signInThroughApi(ctx, user))
  await page.goto(path)
  await contentShown(page, 10_000)
  await page.getByRole('heading', { name: heading, exact: true }).waitFor()
  return page
}

const openApi = (path: string, token: string) => fetch(`${baseUrl()}/api/v1${path}`, { headers: { Authorization: `Bearer ${token}` } })

describe('administration settings', () => {
  it('the operator creates an API key, sees it once, and the open interface answers with it until it is deleted', async () => {
    const page = await open('operator', '/settings/api-keys', 'API 密钥')
    await page.getByText('暂无 API 密钥').waitFor()
    await page.locator('[data-test="key-create"]').click()
    const dialog = page.getByRole('dialog', { name: '新建 API 密钥' })
    await dialog.getByRole('button', { name: '确定' }).click()
    await dialog.getByText('请填写名称').waitFor()
    await dialog.getByText('请至少选择一项授权范围').waitFor()
    await dialog.locator('[data-test="key-name"]').fill('游戏模板定时导入')
    await dialog.getByText('读取游戏目录').click()
    await dialog.getByRole('button', { name: '确定' }).click()

    const shown = page.getByRole('dialog', { name: 'API 密钥已创建' })
    await shown.waitFor()
    const token = await shown.locator('[data-test="key-token"]').inputValue()
    expect(token).toMatch(/^qck_/)
    await page.keyboard.press('Escape')
    expect(await shown.isVisible()).toBe(true)
    await shown.locator('[data-test="key-saved"]').click()
    await shown.waitFor({ state: 'hidden' })
    expect(await page.content()).not.toContain(token)

    const answer = await openApi('/open/games', token)
    expect(answer.status).toBe(200)
    expect(((await answer.json()) as { items: unknown[] }).items.length).toBeGreaterThan(0)
    expect((await openApi('/open/tenants', token)).status).toBe(403)

    const row = page.locator('.el-table__row', { hasText: '游戏模板定时导入' })
    await row.getByText(token.slice(0, 12) + '…').waitFor()
    await row.getByRole('button', { name: '删除' }).click()
    await page.getByText('确认删除「游戏模板定时导入」？删除后使用该密钥的定时任务会立即失效，无法恢复').waitFor()
    await page.getByRole('button', { name: '确认删除' }).click()
    await page.getByText('暂无 API 密钥').waitFor()
    expect((await openApi('/open/games', token)).status).toBe(401)
  })

  it('a built-in avatar chosen in the profile shows in the shell at once', async () => {
    const page = await open('clerk', '/settings/profile', '我的资料')
    await page.locator('[data-test="avatar-open"]').click()
    const dialog = page.getByRole('dialog', { name: '更换头像' })
    await dialog.getByRole('button', { name: '内置头像3', exact: true }).click()
    await dialog.getByText('待保存').waitFor()
    const src = await dialog.getByRole('img', { name: '内置头像3', exact: true }).getAttribute('src')
    await dialog.locator('[data-test="avatar-save"]').click()
    await dialog.waitFor({ state: 'hidden' })
    await expect.poll(() => page.locator('[data-test="user-avatar"]').getAttribute('src')).toBe(src)
  })

  it('leaving a changed profile asks first; after a password change every sign-in ends and the user is at "/login"', async () => {
    const page = await open('seller', '/settings/profile', '我的资料')
    await page.getByLabel('显示名称').fill('赵售改名')
    await page.locator('.qc-menu__entry', { hasText: '数据统计' }).first().click()
    await page.getByText('离开当前页面？').waitFor()
    await page.getByRole('button', { name: '继续编辑' }).click()
    expect(new URL(page.url()).pathname).toBe('/settings/profile')
    await page.locator('[data-test="profile-save"]').click()
    await page.getByText('个人资料已保存').waitFor()

    const other = await open('seller', '/settings/devices', '登录记录')
    await other.locator('[data-test="device-current"]').waitFor()
    expect(await other.locator('.el-table__row').count()).toBeGreaterThanOrEqual(2)

    await page.goto('/settings/security')
    await page.getByRole('heading', { name: '安全', exact: true }).waitFor()
    await page.locator('[data-test="security-current"]').fill(demoPassword())
    await page.locator('[data-test="security-new"]').fill(demoPassword())
    await page.locator('[data-test="security-confirm"]').fill(demoPassword())
    await page.locator('[data-test="security-submit"]').click()
    await page.getByText('新密码不能与当前密码相同').waitFor()
    await page.locator('[data-test="security-new"]').fill('换了的新密码')
    await page.locator('[data-test="security-confirm"]').fill('换了的新密码')
    await page.locator('[data-test="security-submit"]').click()
    await settledPath(page, '/login')
    expect((await other.request.get('/api/v1/auth/me')).status()).toBe(401)
    await signInThroughUi(page, 'seller', '换了的新密码')
    await contentShown(page, 10_000)
  })

  it('a saved company short name and logo show at the top left at once; the reminder days are checked', async () => {
    const page = await open('merchant', '/settings/company', '公司信息')
    const png = join(tmpdir(), 'qc-logo.png')
    writeFileSync(png, Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64'))
    await page.locator('[data-test="company-logo-file"]').setInputFiles(png)
    await page.getByText('支持PNG、JPEG，不超过2MiB，保存时等比缩放').waitFor()
    await page.getByLabel('公司简称').fill('星河新号')
    await page.locator('[data-test="company-save"]').click()
    await page.getByText('公司信息已保存').waitFor()
    await page.locator('.qc-brand__name', { hasText: '星河新号' }).first().waitFor()
    await expect.poll(() => page.locator('.qc-brand__logo').first().getAttribute('src')).toMatch(/^\/api\/v1\/catalogue\/images\//)

    await page.locator('[data-test="company-days"]').fill('366')
    await page.locator('[data-test="company-days-save"]').click()
    await page.getByText('最多 365 天').waitFor()
    await page.locator('[data-test="company-days"]').fill('30')
    await page.locator('[data-test="company-days-save"]').click()
    await page.getByText('已保存账号业务配置').waitFor()
  })

  it('the operator creates a company employee in "/users", who then signs in with that role', async () => {
    const page = await open('operator', '/users', '用户管理')
    await page.locator('[data-test="user-create"]').click()
    const dialog = page.getByRole('dialog', { name: '新增用户' })
    await dialog.getByLabel('登录账号').fill('checker1')
    await dialog.getByLabel('姓名').fill('检查员')
    await dialog.locator('.el-form-item', { hasText: '所属租户' }).locator('.el-select').click()
    await page.getByRole('option', { name: '星河数码科技有限公司' }).click()
    await dialog.locator('[data-test="user-role"]').click()
    await page.getByRole('option', { name: '查看员' }).click()
    await dialog.getByLabel('登录密码').fill('检查员的密码')
    await dialog.locator('[data-test="user-save"]').click()
    await dialog.waitFor({ state: 'hidden' })
    const row = page.locator('.el-table__row', { hasText: 'checker1' })
    await row.getByText('查看员').waitFor()
    await row.getByText('星河数码科技有限公司').waitFor()

    const newcomer = await browser.newPage((ctx) => signInThroughApi(ctx, 'checker1', '检查员的密码'))
    const me = (await (await newcomer.request.get('/api/v1/auth/me')).json()) as { permissions: string[] }
    expect(me.permissions).toEqual(['account.view'])
  })
})
