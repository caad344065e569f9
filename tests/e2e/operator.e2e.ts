import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { baseUrl, contentShown, control, demoPassword, signInThroughApi, useBrowser } from './harness'

const browser = useBrowser()
const message = (page: Page, text: string | RegExp) => page.locator('.el-message').filter({ hasText: text }).first()

async function getJson<T>(page: Page, path: string): Promise<T> {
  const res = await page.request.get(`${baseUrl()}/api/v1${path}`)
  expect(res.status()).toBe(200)
  return (await res.json()) as T
}

interface PlanRow { id: string; priceCents: number | null }
interface TenantRow { id: string; name: string; subscription: { expiresAt: string } }

describe('plans and tenants', () => {
  it('saves a price and the standard quotas; a refused plans save leaves the rest to the next one', async () => {
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'operator'))
    await page.goto('/settings/tenant-entitlements')
    await contentShown(page, 10_000)
    await page.getByRole('heading', { name: '标准版 · 套餐价格' }).waitFor()

    const price = page.getByLabel('standard_monthly 原价')
    await price.fill('88')
    await price.blur()
    await page.locator('[data-discounted="standard_monthly"]', { hasText: '¥88' }).waitFor()
    const employees = page.locator('[data-section="entitlements"] [data-quota="employeeLimit"] input[aria-label="员工数量"]')
    await employees.fill('12')

    await control('faults', { path: '/api/v1/saas/plans', method: 'PUT', count: 1, mode: 'fail', status: 500 })
    const refused = page.waitForResponse((r) => r.url().endsWith('/api/v1/saas/plans') && r.request().method() === 'PUT')
    await page.getByRole('button', { name: '保存修改' }).click()
    expect((await refused).status()).toBe(500)
    // the edition went through before the plans were refused; both still count as changed
    await expect
      .poll(async () => (await getJson<Record<string, { employeeLimit: number }>>(page, '/saas/edition-entitlements')).standard!.employeeLimit)
      .toBe(12)
    await page.getByRole('button', { name: '放弃修改' }).waitFor()
    const before = await getJson<{ items: PlanRow[] }>(page, '/saas/plans')
    expect(before.items.find((p) => p.id === 'standard_monthly')!.priceCents).not.toBe(8800)

    await page.getByRole('button', { name: '保存修改' }).click()
    await message(page, '套餐配置已保存，已有租户保持原有权益').waitFor()
    const after = await getJson<{ items: PlanRow[] }>(page, '/saas/plans')
    expect(after.items.find((p) => p.id === 'standard_monthly')!.priceCents).toBe(8800)
    await expect.poll(() => page.getByRole('button', { name: '放弃修改' }).count()).toBe(0)
    await page.locator('[data-card="standard"]', { hasText: '月付 ¥88' }).waitFor()
  })

  it('creates a tenant on a monthly plan whose administrator meets its limits, renews it and deletes it', async () => {
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'operator'))
    await page.goto('/tenants')
    await contentShown(page, 10_000)
    await page.getByRole('button', { name: '新增租户' }).click()
    const dialog = page.getByRole('dialog', { name: '新增租户' })
    await dialog.getByLabel('租户名称').fill('晴空游戏')
    await dialog.locator('.el-form-item', { hasText: '套餐周期' }).locator('.el-select').click()
    await page.locator('.el-select-dropdown__item:visible', { hasText: /^标准版 · 月付/ }).click()
    const employees = dialog.locator('input[aria-label="员工数量"]')
    await employees.waitFor()
    await employees.fill('1')
    await dialog.getByLabel('登录账号').fill('qingkong')
    await dialog.getByLabel('登录密码').fill('Qingkong-2026')
    await dialog.getByRole('button', { name: '保存' }).click()
    await message(page, '租户已创建').waitFor()
    const row = page.locator('[data-table="tenants"] .el-table__row', { hasText: '晴空游戏' })
    await row.getByText('标准版 · 月付').waitFor()

    // its administrator: one enabled employee fits, the second is refused naming the limit
    const admin = await browser.newPage((ctx) => signInThroughApi(ctx, 'qingkong', 'Qingkong-2026'))
    const dept = await admin.request.post(`${baseUrl()}/api/v1/departments`, { data: { name: '运营部' } })
    expect(dept.status()).toBe(201)
    await admin.goto('/organization')
    await contentShown(admin, 10_000)
    await admin.locator('.qc-org-node', { hasText: '运营部' }).getByText('运营部', { exact: true }).click()
    await admin.getByRole('heading', { name: '运营部' }).waitFor()
    for (const [login, ok] of [['qk.first', true], ['qk.second', false]] as const) {
      await admin.getByRole('button', { name: '新增员工' }).click()
      const form = admin.getByRole('dialog', { name: '新增员工' })
      await form.getByLabel('登录账号').fill(login)
      await form.getByLabel('姓名').fill(login)
      await form.getByLabel('登录密码').fill('员工的好密码')
      await form.getByRole('button', { name: '保存' }).click()
      if (ok) await admin.locator('.el-table__row', { hasText: login }).waitFor()
      else await message(admin, '套餐上限（1 人）').waitFor()
    }

    // renewal: a month more from the old expiry
    const id = (await getJson<{ items: TenantRow[] }>(page, '/saas/tenants')).items.find((t) => t.name === '晴空游戏')!.id
    const expiry = async () =>
      Date.parse((await getJson<{ items: TenantRow[] }>(page, '/saas/tenants')).items.find((t) => t.id === id)!.subscription.expiresAt)
    const first = await expiry()
    await row.getByRole('button', { name: '晴空游戏更多操作' }).click()
    await page.locator('.el-dropdown-menu__item:visible', { hasText: '续期 / 换版' }).click()
    const renew = page.getByRole('dialog', { name: '晴空游戏 · 授权管理' })
    await renew.getByText('仅延长有效期').waitFor()
    await renew.getByRole('button', { name: '保存授权' }).click()
    await message(page, '租户授权已更新').waitFor()
    const renewed = await expiry()
    expect(renewed - first).toBeGreaterThanOrEqual(28 * 86_400_000)

    await row.getByRole('button', { name: '晴空游戏更多操作' }).click()
    await page.locator('.el-dropdown-menu__item:visible', { hasText: '删除' }).click()
    const del = page.getByRole('dialog', { name: '删除租户' })
    const confirm = del.getByRole('button', { name: '确认删除' })
    await del.getByLabel('确认租户名称').click()
    await del.getByLabel('确认租户名称').fill(' 晴空游戏 ')
    await del.getByLabel('当前登录密码').click()
    await del.getByLabel('当前登录密码').fill(demoPassword())
    await expect.poll(() => confirm.isEnabled()).toBe(true)
    await confirm.click()
    await message(page, '租户已移入已删除列表').waitFor()
    await page.getByRole('tab', { name: '已删除' }).click()
    await page.locator('[data-table="deleted-tenants"] .el-table__row', { hasText: '晴空游戏' }).getByText('平台超管').waitFor()
  })
  it('grants a tenant awaiting its permissions from the matrix, and a link focuses one tenant', async () => {
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'operator'))
    await page.goto('/tenants?tenantId=t_qingfeng')
    await contentShown(page, 10_000)
    await page.getByText('已定位搜索结果').waitFor()
    const rows = page.locator('[data-table="tenants"] .el-table__row')
    await expect.poll(() => rows.count()).toBe(1)
    const row = rows.filter({ hasText: '清风游戏工作室' })
    await row.getByText('待配置权限').waitFor()

    await row.getByRole('button', { name: '权限' }).click()
    const dialog = page.getByRole('dialog', { name: '清风游戏工作室 · 功能权限' })
    const item = (label: string) => dialog.locator('.qc-matrix-items .el-checkbox', { hasText: new RegExp(`^${label}$`) })
    await item('查看工作台').waitFor()
    expect(await dialog.getByText('管理人员', { exact: true }).count()).toBe(0)
    await item('查看工作台').click()
    await expect.poll(async () => (await item('查看账号').getAttribute('class'))?.includes('is-checked')).toBe(true)
    await dialog.getByRole('button', { name: '保存权限' }).click()
    await message(page, '租户权限已更新').waitFor()
    await expect.poll(() => row.getByText('待配置权限').count()).toBe(0)

    await page.getByRole('button', { name: '查看全部租户' }).click()
    await expect.poll(() => rows.count()).toBeGreaterThan(1)
  })
})
