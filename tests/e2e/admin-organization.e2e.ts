import { describe, expect, it } from 'vitest'
import { contentShown, signInThroughApi, useBrowser } from './harness'

const browser = useBrowser()

describe('organisation', () => {
  it('creates an employee holding a role, who then signs in to exactly that role\'s menus', async () => {
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
    await page.goto('/organization')
    await contentShown(page, 10_000)
    await page.getByRole('button', { name: '全部人员' }).waitFor()
    // the counted tree: 运营部 holds its two groups' people
    await page.locator('.qc-org-node', { hasText: '运营部' }).getByText('4').waitFor()

    await page.locator('.qc-org-node', { hasText: '销售组' }).getByText('销售组', { exact: true }).click()
    await page.getByRole('heading', { name: '销售组' }).waitFor()
    await page.getByRole('button', { name: '新增员工' }).click()
    const dialog = page.getByRole('dialog', { name: '新增员工' })
    await dialog.getByLabel('登录账号').fill('inspector')
    await dialog.getByLabel('姓名').fill('王质检')
    await dialog.getByLabel('登录密码').fill('1234567')
    await dialog.getByRole('button', { name: '保存' }).click()
    await dialog.getByText('新密码需为8–72字节').waitFor()
    await dialog.getByLabel('登录密码').fill('质检员的密码')
    await dialog.locator('.el-form-item', { hasText: '角色' }).locator('.el-select').click()
    await page.locator('.el-select-dropdown__item', { hasText: /^查看员$/ }).click()
    await page.keyboard.press('Escape')
    await dialog.getByRole('button', { name: '保存' }).click()
    await page.locator('.el-table__row', { hasText: 'inspector' }).getByText('查看员').waitFor()

    const employee = await browser.newPage((ctx) => signInThroughApi(ctx, 'inspector', '质检员的密码'))
    await employee.goto('/accounts')
    await contentShown(employee, 10_000)
    await employee.locator('.qc-menu__entry', { hasText: '账号管理' }).first().waitFor()
    expect(await employee.locator('.qc-menu__entry', { hasText: '店铺管理' }).count()).toBe(0)
    expect(await employee.locator('.qc-menu__entry', { hasText: '数据统计' }).count()).toBe(0)
  })

  it('resets a password with the byte rule and a matching confirmation', async () => {
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
    await page.goto('/organization?keyword=clerk')
    await contentShown(page, 10_000)
    const row = page.locator('.el-table__row', { hasText: 'clerk' })
    await row.waitFor()
    expect(await page.locator('.el-table__row').count()).toBe(1)
    await row.getByRole('button', { name: '重置密码' }).click()
    const dialog = page.getByRole('dialog', { name: /重置 .* 的密码/ })
    await dialog.getByLabel('新密码', { exact: true }).fill('新的好密码')
    await dialog.getByLabel('确认新密码').fill('不一样的密码')
    await dialog.getByRole('button', { name: '重置密码' }).click()
    await dialog.getByText('两次输入的新密码不一致').waitFor()
    await dialog.getByLabel('确认新密码').fill('新的好密码')
    await dialog.getByRole('button', { name: '重置密码' }).click()
    await page.getByText(/已重置.*的密码，对方需用新密码重新登录/).waitFor()
    const clerk = await browser.newPage((ctx) => signInThroughApi(ctx, 'clerk', '新的好密码'))
    await clerk.goto('/accounts')
    await contentShown(clerk, 10_000)
  })
})

describe('organisation people', () => {
  it('lists the company administrator among all people, with its note and no actions', async () => {
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
    await page.goto('/organization')
    await contentShown(page, 10_000)
    const row = page.locator('.el-table__row', { hasText: 'merchant' })
    await row.getByText('管理员账号由超级管理员维护').waitFor()
    expect(await row.getByRole('button').count()).toBe(0)
  })
})
