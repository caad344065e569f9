// Account entry end to end: Alt+N in the shell opens the entry dialog; an account with its game,
// type, server, attributes and three screenshots (two chosen as files, one sent from the phone
// page) is saved with Ctrl+Enter, shows in the open inventory at once and is stored as entered;
// the duplicate check warns while typing; a creation whose answer was lost is retried with the
// same key and makes one account; Alt+N does nothing over another dialog.
import { describe, expect, it } from 'vitest'
import type { Locator, Page } from 'playwright-core'
import { baseUrl, contentShown, control, pressUntilShown, signInThroughApi, signInThroughUi, useBrowser } from './harness'
import { png } from './images'

const browser = useBrowser()

interface Stored {
  id: string
  number: string
  gameId: string
  accountType?: string
  serverId?: string
  loginAccount?: string
  realNameStatus?: string
  sellingPrice?: string
  status: string
  accountStatus: string
  gameAttributes?: Record<string, unknown>
  coverScreenshotId?: string
}

async function signedIn(ui = false): Promise<Page> {
  const page = await browser.newPage(ui ? undefined : (ctx) => signInThroughApi(ctx, 'merchant'))
  await page.setViewportSize({ width: 1400, height: 900 })
  if (ui) {
    await page.goto('/login')
    await signInThroughUi(page, 'merchant')
    await page.waitForURL((u) => u.pathname !== '/login', { timeout: 10_000 })
  }
  await page.goto('/accounts')
  await contentShown(page, 10_000)
  await page.locator('[data-test=accounts-table] tr.qc-table__row').first().waitFor({ timeout: 15_000 })
  return page
}

const dialogOf = (page: Page) => page.locator('.el-dialog.qc-entry')
const field = (scope: Locator, name: string) => scope.locator(`[data-field="${name}"]`)
const exact = (text: string) => new RegExp(`^\\s*${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*$`)

async function choose(page: Page, scope: Locator, name: string, option: string): Promise<void> {
  const select = field(scope, name).locator('.el-select')
  const item = page.locator('.el-select-dropdown__item:visible').filter({ hasText: exact(option) }).first()
  // The dialog reloads the catalogue as it opens: a list opened before it arrived is opened again,
  // and a choice is taken only once the select shows it.
  for (let attempt = 1; ; attempt++) {
    await select.click()
    try {
      await item.waitFor({ timeout: 5000 })
      await item.click()
      await expect.poll(async () => (await select.textContent()) ?? '', { timeout: 3000 }).toContain(option)
      return
    } catch (e) {
      if (attempt === 3) {
        const shown = await page.locator('.el-select-dropdown__item:visible').allTextContents()
        throw new Error(`${name}: "${option}" not chosen; the open list shows ${JSON.stringify(shown)}`, { cause: e })
      }
      // closes the list if it is still open (Escape would close the dialog itself)
      if ((await select.locator('input').getAttribute('aria-expanded')) === 'true') await select.click()
    }
  }
}

/** Alt+N until the dialog shows: the shortcut listens once the shell's lazy entry has loaded. */
async function openByAltN(page: Page): Promise<Locator> {
  const dialog = dialogOf(page)
  await pressUntilShown(page, 'Alt+KeyN', dialog)
  await field(dialog, 'loginAccount').locator('input').waitFor()
  return dialog
}

/** Game, type, server, login, password, real-name state and the one intake-required attribute. */
async function fillBasics(page: Page, dialog: Locator, login: string): Promise<void> {
  await choose(page, dialog, 'gameId', '王者荣耀')
  await choose(page, dialog, 'accountType', '安卓QQ')
  await choose(page, dialog, 'serverId', 'QQ区 / QQ1区 暗影之地')
  await field(dialog, 'loginAccount').locator('input').fill(login)
  await field(dialog, 'password').locator('input').fill('pw-secret-1')
  await choose(page, dialog, 'realNameStatus', '可二次')
  await choose(page, dialog, 'attribute_def-wzry-vip', 'Lv.5')
}

async function api<T>(page: Page, path: string): Promise<T> {
  return page.evaluate(async (p) => (await fetch(`/api/v1${p}`)).json(), path) as Promise<T>
}

const byLogin = (page: Page, login: string) =>
  api<{ items: Stored[]; total: number }>(page, `/game-accounts?page=1&pageSize=50&q=${encodeURIComponent(login)}`).then((r) =>
    r.items.filter((i) => i.loginAccount === login),
  )

const message = (page: Page, text: string) => page.locator('.el-message').filter({ hasText: text })

describe('account entry', () => {
  it('enters an account with attributes and three screenshots, saved with Ctrl+Enter and listed at once', async () => {
    const page = await signedIn(true)
    const dialog = await openByAltN(page)
    const login = `e2e-entry-${Date.now()}`
    await fillBasics(page, dialog, login)
    await field(dialog, 'sellingPrice').locator('input').fill('188.5')
    expect((await dialog.locator('.qc-entry__tab').first().textContent())?.trim()).toBe('王者荣耀')

    // The rest of the attributes live on their own form tab: a chip choice and a number.
    await dialog.getByRole('tab', { name: '游戏资料' }).click()
    await field(dialog, 'attribute_def-wzry-rank').getByRole('button', { name: '最强王者' }).click()
    await field(dialog, 'attribute_def-wzry-heroes').locator('input').fill('88')
    await field(dialog, 'attribute_def-wzry-heroes').locator('input').blur()

    // Two pictures as files, one from the phone page.
    await dialog.getByRole('tab', { name: '截图与凭证' }).click()
    await dialog.getByTestId('picker-cover').setInputFiles([{ name: 'cover.png', mimeType: 'image/png', buffer: png(40, 30, [200, 40, 40]) }])
    await dialog
      .getByTestId('picker-product_detail')
      .setInputFiles([{ name: 'detail.png', mimeType: 'image/png', buffer: png(30, 40, [40, 200, 40]) }])
    await expect.poll(() => dialog.getByTestId('screenshot-tile').count()).toBe(2)

    await dialog.locator('[data-test=account-form-phone-upload]').click()
    const qr = page.getByTestId('phone-qr')
    await expect.poll(async () => (await qr.getAttribute('data-url')) ?? '', { timeout: 10_000 }).toMatch(/\/m\/upload\//)
    const phoneUrl = new URL((await qr.getAttribute('data-url'))!)
    const phone = await browser.newPage()
    await phone.setViewportSize({ width: 390, height: 844 })
    await phone.goto(`${baseUrl()}${phoneUrl.pathname}`)
    await phone.getByText('新录入账号 · 传完后在电脑上查看').waitFor({ timeout: 15_000 })
    await phone.getByTestId('album-input').setInputFiles([{ name: 'phone.png', mimeType: 'image/png', buffer: png(20, 20, [40, 40, 200]) }])
    await phone.getByText('已传 1 / 1 张').waitFor()
    await expect.poll(() => page.getByTestId('phone-status').textContent(), { timeout: 10_000 }).toBe('已收到 1 张，传完关闭即可')
    await page.locator('.qc-phone-upload .el-dialog__headerbtn').click()
    await page.locator('.qc-phone-upload').waitFor({ state: 'hidden' })
    await expect.poll(() => dialog.getByTestId('screenshot-tile').count()).toBe(3)

    // Saved from the screenshot tab: the shortcut works wherever the focus is.
    await page.keyboard.press('Control+Enter')
    await message(page, '已保存账号').waitFor({ timeout: 10_000 })
    expect(await message(page, '已保存账号').getByRole('button', { name: '查看' }).count()).toBe(1)

    // Continuous entry is on by default: a fresh tab with the same game, type and server.
    await expect.poll(() => dialog.locator('.qc-entry__tab').count()).toBe(1)
    await expect.poll(async () => (await field(dialog, 'loginAccount').locator('input').inputValue())).toBe('')
    expect(await field(dialog, 'gameId').locator('.el-select').textContent()).toContain('王者荣耀')

    const [stored] = await byLogin(page, login)
    expect(stored).toBeDefined()
    const detail = await api<{ account: Stored & { screenshots?: { id: string; purpose: string }[] } }>(page, `/game-accounts/${stored!.id}`)
    expect(detail.account).toMatchObject({
      gameId: 'g_wzry',
      accountType: 'AZQQ',
      serverId: 'srv_wzry_qq1',
      loginAccount: login,
      realNameStatus: '可二次',
      sellingPrice: '188.50',
      status: '待上架',
      accountStatus: '正常',
    })
    expect(detail.account.gameAttributes).toMatchObject({
      'def-wzry-vip': 5,
      'def-wzry-rank': 'def-wzry-rank-king',
      'def-wzry-heroes': 88,
    })
    const screenshots = detail.account.screenshots ?? (detail as unknown as { screenshots?: { purpose: string }[] }).screenshots ?? []
    expect(screenshots.map((s) => s.purpose).sort()).toEqual(['cover', 'game', 'product_detail'])

    // The open inventory reloaded on "account-created": the new row is there with its cover.
    await page.locator('.qc-entry .el-dialog__footer').getByRole('button', { name: '取消' }).click()
    await dialog.waitFor({ state: 'hidden' })
    const row = page.locator('[data-test=accounts-table] tr.qc-table__row').filter({ has: page.getByText(stored!.number, { exact: true }) })
    await row.waitFor({ timeout: 10_000 })
    expect(await row.textContent()).toContain(login)
    await expect.poll(() => row.locator('img[alt="商品首图"]').count(), { timeout: 10_000 }).toBe(1)
  }, 120_000)

  it('warns while typing a login that is in stock, and copies from an account bought before', async () => {
    const page = await signedIn()
    const check = (login: string) =>
      api<{ active: { number: string; status: string } | null; history: { id: string; number: string; status: string; accountStatus: string }[] }>(
        page,
        `/game-accounts/intake-check?gameId=g_wzry&loginAccount=${login}`,
      )
    const dialog = await openByAltN(page)
    await choose(page, dialog, 'gameId', '王者荣耀')
    const login = field(dialog, 'loginAccount').locator('input')

    // In stock again after an earlier sale: the refusal wins over the history.
    const inStock = (await check('wx-repeat-01')).active!
    await login.fill('  wx-repeat-01 ')
    const active = dialog.locator('[data-test=intake-active]')
    await active.waitFor({ timeout: 5000 })
    expect((await active.textContent())?.trim()).toBe(`该游戏账号已在库，编码 ${inStock.number}（${inStock.status}），不能重复录入`)
    expect(await dialog.locator('[data-test=intake-history]').count()).toBe(0)

    // Sold once and voided once, in stock nowhere.
    const { history } = await check('qq-repeat-02')
    expect(history).toHaveLength(2)
    await login.fill('qq-repeat-02')
    await active.waitFor({ state: 'detached' })
    const line = dialog.locator('[data-test=intake-history]')
    await line.waitFor({ timeout: 5000 })
    const items = history.map((h) => `${h.number}（${h.accountStatus === '作废号' ? '作废号' : h.status}）`)
    expect((await line.textContent())!.replace(/\s+/g, '')).toBe(`收过这个号：${items.join('')}从旧编码复制资料`)
    expect(items.some((i) => i.endsWith('（作废号）'))).toBe(true)

    const earlier = (await api<{ account: Stored & { accountTypeName?: string } }>(page, `/game-accounts/${history[0]!.id}`)).account
    await line.getByRole('button', { name: '从旧编码复制资料' }).click()
    await message(page, `已复制 ${history[0]!.number} 的资料，回收信息请重新填写`).waitFor({ timeout: 5000 })
    // The same tab, refilled: the typed login, the old account's type.
    await expect.poll(() => dialog.locator('.qc-entry__tab').count()).toBe(1)
    expect(await field(dialog, 'loginAccount').locator('input').inputValue()).toBe('qq-repeat-02')
    expect(await field(dialog, 'accountType').locator('.el-select').textContent()).toContain(earlier.accountTypeName!)
  }, 60_000)

  it('a creation whose answer was lost is retried with the same key and makes one account', async () => {
    const page = await signedIn()
    const dialog = await openByAltN(page)
    const login = `e2e-lost-${Date.now()}`
    await fillBasics(page, dialog, login)
    const keys: string[] = []
    page.on('request', (r) => {
      if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/v1/game-accounts') keys.push(r.headers()['idempotency-key'] ?? '')
    })
    await control('faults', { path: '/api/v1/game-accounts', method: 'POST', count: 1, mode: 'lose' })
    await dialog.getByRole('button', { name: '保存入库' }).click()
    await page.locator('.el-message--error').first().waitFor({ timeout: 10_000 })
    // The tab stays with its input; the account exists already.
    expect(await field(dialog, 'loginAccount').locator('input').inputValue()).toBe(login)
    expect(await byLogin(page, login)).toHaveLength(1)

    await dialog.getByRole('button', { name: '保存入库' }).click()
    await message(page, '已保存账号').waitFor({ timeout: 10_000 })
    expect(keys).toHaveLength(2)
    expect(keys[0]).toMatch(/^[0-9a-f-]{36}$/)
    expect(keys[1]).toBe(keys[0])
    expect(await byLogin(page, login)).toHaveLength(1)
  }, 60_000)

  it('several tabs: the invalid one is selected and nothing is sent; the saved ones are counted', async () => {
    const page = await signedIn()
    const dialog = await openByAltN(page)
    const login = `e2e-multi-${Date.now()}`
    await fillBasics(page, dialog, `${login}-1`)
    await dialog.getByRole('button', { name: '添加账号' }).click()
    await expect.poll(() => dialog.locator('.qc-entry__tab').count()).toBe(2)
    const posts: string[] = []
    page.on('request', (r) => {
      if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/v1/game-accounts') posts.push(r.url())
    })
    await dialog.getByRole('button', { name: '全部保存入库（2）' }).click()
    await message(page, '账号2 资料未填写正确').waitFor()
    expect(posts).toEqual([])
    expect(await dialog.locator('.qc-entry__tab.is-active').textContent()).toContain('王者荣耀')
    const second = dialog.locator('[data-test=entry-pane]:visible')
    // The added tab kept the game, type and server of the first.
    expect(await field(second, 'accountType').locator('.el-select').textContent()).toContain('安卓QQ')
    await field(second, 'loginAccount').locator('input').fill(`${login}-2`)
    await field(second, 'password').locator('input').fill('pw-2')
    await choose(page, second, 'realNameStatus', '不可二次')
    await choose(page, second, 'attribute_def-wzry-vip', 'Lv.1')
    await page.keyboard.press('Control+Enter')
    await message(page, '已保存 2 个账号').waitFor({ timeout: 10_000 })
    expect(posts).toHaveLength(2)
    expect(await byLogin(page, `${login}-1`)).toHaveLength(1)
    expect(await byLogin(page, `${login}-2`)).toHaveLength(1)
  }, 60_000)

  it('Alt+N does nothing while another dialog is open, and the entry page opens the same dialog', async () => {
    const page = await signedIn()
    // Proves the shortcut is listening, so its silence below means something.
    const entry = await openByAltN(page)
    await page.keyboard.press('Escape')
    await entry.waitFor({ state: 'hidden' })
    await page.keyboard.press('Control+Slash')
    await page.locator('.el-dialog').filter({ has: page.locator('.qc-shortcuts') }).first().waitFor()
    await page.keyboard.press('Alt+KeyN')
    await page.waitForTimeout(500)
    expect(await dialogOf(page).isVisible()).toBe(false)
    await page.keyboard.press('Escape')
    await page.locator('.el-dialog').filter({ has: page.locator('.qc-shortcuts') }).first().waitFor({ state: 'hidden' })

    await page.goto('/account-entry')
    await contentShown(page, 10_000)
    expect((await page.locator('.qc-page__title').textContent())?.trim()).toBe('录入账号')
    await page.locator('[data-test=entry-page-open]').click()
    await dialogOf(page).waitFor({ state: 'visible' })
    expect((await dialogOf(page).locator('.el-dialog__title').textContent())?.trim()).toBe('录入账号')
  }, 60_000)
})
