// The account detail end to end: opened from the list and through ?accountId=, its header,
// listings and data sources; editing a field (the list shows it at once), discarding an edit,
// and revealing the password.
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { contentShown, signInThroughApi, useBrowser } from './harness'

const browser = useBrowser()

interface Found {
  id: string
  number: string
  notes?: string
  hasPassword?: boolean
}

async function open(address: string): Promise<Page> {
  const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'merchant'))
  await page.goto(address)
  await contentShown(page, 10_000)
  return page
}

/** The account that holds a platform product number (the demo's listing situations). */
async function byCode(page: Page, code: string): Promise<Found> {
  return page.evaluate(async (c) => {
    const r = await fetch(`/api/v1/game-accounts?${new URLSearchParams({ codes: c, statuses: 'all' })}`)
    return ((await r.json()) as { items: Found[] }).items[0]!
  }, code)
}

const dialog = (page: Page) => page.locator('[data-test=account-detail]')
const row = (page: Page, number: string) =>
  page.locator('[data-test=accounts-table] tr.qc-table__row', { has: page.locator('[data-test=row-number]', { hasText: number }) })

async function openFromList(page: Page, number: string): Promise<void> {
  await row(page, number).waitFor({ timeout: 15_000 })
  await row(page, number).getByRole('button', { name: '详情', exact: true }).click()
  await dialog(page).locator('[data-test=detail-number]', { hasText: number }).waitFor()
  await dialog(page).locator('[data-test=account-editor-form]').waitFor()
}

const tab = (page: Page, name: string) => dialog(page).getByRole('tab', { name, exact: true }).click()

describe('the account detail', () => {
  it('opens from the list with its header, listings and data sources, and edits a field', async () => {
    const page = await open('/accounts?tab=manage')
    const a = await byCode(page, 'PX-D3001')
    await page.goto(`/accounts?tab=manage&q=${a.number}`)
    await openFromList(page, a.number)

    const header = dialog(page).locator('[data-test=detail-header]')
    await expect.poll(() => header.textContent()).toContain('已上架')
    expect(await header.textContent()).toContain('入库时间')

    await tab(page, '店铺状态')
    const cards = dialog(page).locator('[data-test=listing-card]')
    await expect.poll(() => cards.count()).toBe(3)
    // newest first: the on-sale 螃蟹 listing was made first, so it comes last
    expect(await cards.nth(2).locator('[data-test=listing-state]').textContent()).toContain('上架中')
    expect(await cards.nth(2).textContent()).toContain('编码 PX8K2Q')
    expect(await cards.nth(1).textContent()).toContain('发布结果查询超时')
    expect(await cards.nth(0).textContent()).toContain('失败详情（2 次）')
    expect(await dialog(page).locator('[data-test=store-figures]').textContent()).toContain('PX8K2Q')

    await tab(page, '数据来源')
    await expect.poll(() => dialog(page).locator('[data-test=data-origin]').textContent()).toMatch(/^本地录入 · /)
    expect(await dialog(page).locator('[data-test=status-times]').textContent()).toContain('创建时间')

    // edit the notes and save: the list's row shows them at once, the log has the change
    await dialog(page).locator('[data-test=detail-edit]').click()
    await expect.poll(() => header.textContent()).toContain('正在编辑资料')
    const notes = `详情备注-${Date.now() % 100000}`
    await tab(page, '账号资料')
    await dialog(page).locator('[data-field=notes] textarea').fill(notes)
    await dialog(page).locator('[data-test=detail-save]').click()
    await page.locator('.el-message', { hasText: '已保存资料' }).waitFor()
    await expect.poll(() => header.textContent()).not.toContain('正在编辑资料')
    await expect.poll(() => row(page, a.number).textContent()).toContain(notes)
    await tab(page, '数据来源')
    await expect.poll(() => dialog(page).locator('[data-test=field-change]').first().textContent()).toContain(`账号备注：`)
    expect(await dialog(page).locator('[data-test=field-change]').first().textContent()).toContain(notes)
  }, 120_000)

  it('asks before discarding an edit, and keeps the stored value', async () => {
    const page = await open('/accounts?tab=manage')
    const a = await byCode(page, 'PX-D4001')
    await page.goto(`/accounts?tab=manage&q=${a.number}`)
    await openFromList(page, a.number)
    await dialog(page).locator('[data-test=detail-edit]').click()
    await tab(page, '账号资料')
    const field = dialog(page).locator('[data-field=notes] textarea')
    await field.fill('不会保存的备注')
    await dialog(page).getByRole('button', { name: '取消', exact: true }).click()
    const ask = page.locator('.el-dialog', { hasText: '修改的资料尚未保存，放弃后将丢失' })
    await ask.waitFor()
    await ask.getByRole('button', { name: '继续编辑' }).click()
    await ask.waitFor({ state: 'hidden' })
    expect(await field.inputValue()).toBe('不会保存的备注')

    await dialog(page).getByRole('button', { name: '取消', exact: true }).click()
    await ask.getByRole('button', { name: '放弃修改' }).click()
    await expect.poll(() => dialog(page).locator('[data-test=detail-header]').textContent()).not.toContain('正在编辑资料')
    await tab(page, '账号资料')
    expect(await dialog(page).locator('[data-field=notes]').textContent()).not.toContain('不会保存的备注')
    const stored = await page.evaluate(async (id) => (await (await fetch(`/api/v1/game-accounts/${id}`)).json()).account.notes, a.id)
    expect(stored).toBe(a.notes ?? '')
  }, 120_000)

  it('reveals the password on request and forgets it on hiding; opens through ?accountId=', async () => {
    const page = await open('/accounts?tab=manage')
    const a = await byCode(page, 'PZ-D1001')
    const reveals: string[] = []
    page.on('request', (r) => {
      if (r.url().endsWith(`/game-accounts/${a.id}/credentials/reveal`)) reveals.push(r.method())
    })
    await page.goto(`/accounts?tab=manage&accountId=${a.id}`)
    await dialog(page).locator('[data-test=detail-number]', { hasText: a.number }).waitFor()
    // the QR log-in waiting on 螃蟹
    await tab(page, '店铺状态')
    await expect.poll(() => dialog(page).locator('[data-test=listing-auth]').allTextContents()).toEqual(
      expect.arrayContaining([expect.stringContaining('去扫码'), expect.stringContaining('去授权')]),
    )
    await tab(page, '账号资料')
    const pw = dialog(page).locator('[data-test=detail-password]')
    await pw.locator('[data-test=reveal-password]').click()
    await expect.poll(() => pw.locator('[data-test=revealed-password]').textContent()).toMatch(/^Pw-\d{6}$/)
    await pw.getByRole('button', { name: '隐藏游戏密码' }).click()
    expect(await pw.textContent()).toContain('••••••••')
    await pw.locator('[data-test=reveal-password]').click()
    await pw.locator('[data-test=revealed-password]').waitFor()
    expect(reveals).toEqual(['POST', 'POST'])

    // closing forgets the address of the account
    await dialog(page).getByRole('button', { name: /关闭|Close/ }).first().click()
    await expect.poll(() => new URL(page.url()).searchParams.has('accountId')).toBe(false)
  }, 120_000)
})
