import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { contentShown, signInThroughApi, useBrowser } from './harness'

const browser = useBrowser()

async function openRoles(): Promise<Page> {
  const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
  await page.goto('/settings/roles')
  await contentShown(page, 10_000)
  await page.getByRole('heading', { name: '角色与权限' }).waitFor()
  return page
}

const role = (page: Page, name: string) => page.locator('.qc-roles-item', { hasText: name })
const item = (page: Page, label: string) => page.locator('.qc-matrix-items .el-checkbox', { hasText: new RegExp(`^${label}$`) })
const ticked = async (page: Page, label: string) => (await item(page, label).getAttribute('class'))?.includes('is-checked') ?? false

describe('company roles', () => {
  it('builds a role in the matrix, with the workbench pulling in the account list, and keeps it after a reload', async () => {
    const page = await openRoles()
    // the built-in administrator shows the company's own keys, read-only
    await page.getByText('租户权限由超级管理员配置').waitFor()
    expect(await item(page, '查看账号').locator('input').isDisabled()).toBe(true)

    await page.getByRole('button', { name: '新增角色' }).click()
    const dialog = page.getByRole('dialog', { name: '新增角色' })
    await dialog.getByRole('button', { name: '保存角色' }).click()
    await dialog.getByText('请填写角色名称').waitFor()
    await dialog.getByLabel('角色名称').fill('质检员')
    await dialog.getByRole('button', { name: '保存角色' }).click()
    await role(page, '质检员').waitFor()
    await page.getByRole('heading', { name: '质检员' }).waitFor()

    await item(page, '查看工作台').click()
    expect(await ticked(page, '查看账号')).toBe(true)
    await item(page, '查看统计').click()
    await page.getByRole('button', { name: '保存权限' }).click()
    await expect.poll(() => page.getByRole('button', { name: '保存权限' }).isEnabled()).toBe(true)

    await page.reload()
    await role(page, '质检员').click()
    await expect.poll(() => ticked(page, '查看统计')).toBe(true)
    expect(await ticked(page, '查看工作台')).toBe(true)
    expect(await ticked(page, '查看账号')).toBe(true)
    expect(await ticked(page, '新增账号')).toBe(false)
  })

  it('a key given to a role reaches the menu of whoever holds it', async () => {
    const page = await openRoles()
    await role(page, '查看员').click()
    await page.getByRole('heading', { name: '查看员' }).waitFor()
    await expect.poll(() => ticked(page, '查看账号')).toBe(true)
    await item(page, '查看统计').click()
    await page.getByRole('button', { name: '保存权限' }).click()
    await expect.poll(() => page.getByRole('button', { name: '保存权限' }).isEnabled()).toBe(true)

    const clerk = await browser.newPage((ctx) => signInThroughApi(ctx, 'clerk'))
    await clerk.goto('/accounts')
    await contentShown(clerk, 10_000)
    await clerk.locator('.qc-menu__entry', { hasText: '数据统计' }).first().waitFor()
    expect(await clerk.locator('.qc-menu__entry', { hasText: '店铺管理' }).count()).toBe(0)
  })

  it('moves a custom role and refuses to delete one still held', async () => {
    const page = await openRoles()
    await role(page, '查看员').click()
    expect(await page.getByRole('button', { name: '上移' }).isDisabled()).toBe(true)
    await page.getByRole('button', { name: '下移' }).click()
    await page.getByText('角色顺序已保存').waitFor()
    await expect.poll(() => page.locator('.qc-roles-item').nth(2).textContent()).toContain('查看员')

    await page.getByRole('button', { name: '删除角色' }).click()
    await page.getByText('确认删除角色「查看员」？已被用户引用的角色需先移除分配').waitFor()
    await page.getByRole('button', { name: '确认删除' }).click()
    await page.getByText(/仍分配给 1 位用户/).waitFor()
    await role(page, '查看员').waitFor()
  })
})

describe('platform roles', () => {
  it('creates a role whose managing key pulls in its viewing key, and saves only a change', async () => {
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'operator'))
    await page.goto('/settings/roles')
    await contentShown(page, 10_000)
    await page.getByRole('heading', { name: '角色管理' }).waitFor()
    await page.getByText('拥有全部平台管理权限，不可编辑、删除或委派').waitFor()
    expect(await ticked(page, '管理密钥')).toBe(true)

    await page.getByRole('button', { name: '新增角色' }).click()
    const dialog = page.getByRole('dialog', { name: '新增角色' })
    await dialog.getByLabel('角色名称').fill('密钥管理员')
    await dialog.getByRole('button', { name: '保存' }).click()
    await page.getByRole('heading', { name: '密钥管理员' }).waitFor()
    await page.getByText('已授权 0 项平台权限').waitFor()
    expect(await page.getByRole('button', { name: '保存权限' }).isDisabled()).toBe(true)

    await item(page, '管理密钥').click()
    expect(await ticked(page, '查看密钥')).toBe(true)
    await page.getByRole('button', { name: '保存权限' }).click()
    await page.getByText('已授权 2 项平台权限').waitFor()
    await page.reload()
    await role(page, '密钥管理员').click()
    await expect.poll(() => ticked(page, '查看密钥')).toBe(true)
    expect(await ticked(page, '管理密钥')).toBe(true)
  })
})
