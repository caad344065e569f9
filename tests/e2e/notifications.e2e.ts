import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { clearCounters, contentShown, control, counters, pressUntilShown, resetService, settledPath, signInThroughUi, useBrowser } from './harness'

const browser = useBrowser()

async function signedIn(user: string, landing: string, address = '/login'): Promise<Page> {
  const page = await browser.newPage()
  await page.goto(address)
  await signInThroughUi(page, user)
  await settledPath(page, landing)
  await contentShown(page)
  return page
}

const bell = (page: Page) => page.locator('[data-test=bell]')
const center = (page: Page) => page.locator('[data-test=notification-center]')

async function unreadOnService(page: Page, path = '/api/v1/notifications'): Promise<number> {
  return page.evaluate(async (p) => ((await (await fetch(p)).json()) as { unread: number }).unread, path)
}

describe('the bell and the notification center', () => {
  it('counts unread notices and to-dos for the merchant, and the center pages, groups and marks read', async () => {
    await resetService()
    // the demo machine starts online; away, it is a to-do beside the demo's expired store
    await control('login-machine', { absent: true, tenantId: 't_xinghe' })
    const page = await signedIn('merchant', '/workbench')
    // every to-do kind has a case in the demo; the bell counts what the service lists
    const todos = await page.evaluate(async () =>
      ((await (await fetch('/api/v1/workbench/todos')).json()) as { todos: { key: string }[] }).todos.map((t) => t.key),
    )
    expect([...todos].sort()).toEqual(['aged', 'agentOffline', 'problem', 'profitPending', 'pushFailed', 'storeExpired', 'stuck'])
    await expect.poll(() => bell(page).getAttribute('aria-label')).toBe(`通知，2 条未读，${todos.length} 项待办`)
    expect(await page.locator('[data-test=bell-badge]').textContent()).toBe(String(2 + todos.length))

    await bell(page).click()
    const panel = page.locator('[data-test=bell-panel]')
    await panel.getByRole('tab', { name: /待办/ }).click()
    await expect.poll(() => panel.locator('[data-test=todo-list]').textContent()).toContain('离线')
    expect(await panel.locator('[data-test=todo-list]').textContent()).toContain('店铺登录失效')
    await panel.getByRole('tab', { name: /通知/ }).click()
    await panel.getByRole('button', { name: '查看全部' }).click()

    await center(page).waitFor()
    await expect.poll(() => center(page).locator('[data-notice-id]').count()).toBe(20)
    const headings = await center(page).locator('.qc-center__day').allTextContents()
    expect(headings.length).toBeGreaterThan(3)
    expect(['今天', '昨天']).toContain(headings[0])

    // Scrolling to the end loads the remaining page, without repeats.
    await center(page).locator('.qc-center__list').evaluate((el) => (el.scrollTop = el.scrollHeight))
    await expect.poll(() => center(page).locator('[data-test=center-footer]').textContent()).toBe('没有更多了')
    const ids = await center(page).locator('[data-notice-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-notice-id')))
    expect(ids).toHaveLength(24)
    expect(new Set(ids).size).toBe(24)

    // Expanding the newest (unread) report shows its rich document and marks it read.
    await center(page).locator('[data-notice-id]').first().locator('button').first().click()
    const detail = center(page).locator('[data-test=notice-detail]').first()
    await expect.poll(() => detail.locator('.qc-rich li').count()).toBe(3)
    await expect.poll(() => unreadOnService(page)).toBe(1)
    await expect.poll(() => page.locator('[data-test=bell-badge]').textContent()).toBe(String(1 + todos.length))

    await center(page).getByRole('button', { name: '全部标为已读' }).click()
    await expect.poll(() => unreadOnService(page)).toBe(0)
    await expect.poll(() => center(page).locator('.qc-center__dot').count()).toBe(0)
    await center(page).getByRole('tab', { name: '未读' }).click()
    await expect.poll(() => center(page).locator('[data-test=center-footer]').textContent()).toBe('暂无通知')
  })

  it('opens the center at the notice a reportNotice link names, expanded and read, and drops the key', async () => {
    await resetService()
    const page = await signedIn('merchant', '/stores', `/login?redirect=${encodeURIComponent('/stores?reportNotice=ntc-xinghe-merchant-3&tab=2')}`)
    const url = await settledPath(page, /^\/stores\?tab=2$/)
    expect(url.searchParams.has('reportNotice')).toBe(false)
    const row = center(page).locator('[data-notice-id="ntc-xinghe-merchant-3"]')
    await row.locator('[data-test=notice-detail]').waitFor()
    // The body is text: its angle brackets are shown, not parsed.
    expect(await row.locator('[data-test=notice-detail]').textContent()).toContain('「<区服>」')
    const top = await row.evaluate((el) => el.getBoundingClientRect().top - el.closest('.qc-center__list')!.getBoundingClientRect().top)
    expect(Math.abs(top)).toBeLessThan(4)
    await expect.poll(() => unreadOnService(page)).toBe(1)
  })

  it('places a notice low on the first page at the top once the next page is in', async () => {
    await resetService()
    // The merchant has 24 notices; this one is the 19th, with too few rows below it on page 1.
    const page = await signedIn('merchant', '/stores', `/login?redirect=${encodeURIComponent('/stores?reportNotice=ntc-xinghe-merchant-20')}`)
    await settledPath(page, /^\/stores$/)
    const row = center(page).locator('[data-notice-id="ntc-xinghe-merchant-20"]')
    await row.locator('[data-test=notice-detail]').waitFor()
    const offset = () => row.evaluate((el) => el.getBoundingClientRect().top - el.closest('.qc-center__list')!.getBoundingClientRect().top)
    await expect.poll(() => center(page).locator('[data-notice-id]').count()).toBe(24)
    await expect.poll(async () => Math.abs(await offset()) < 4).toBe(true)
  })

  it('shows the operator only notices, and a clerk without the workbench no to-do tab', async () => {
    await resetService()
    const op = await signedIn('operator', '/tenants')
    await expect.poll(() => bell(op).getAttribute('aria-label')).toBe('通知，2 条未读，0 项待办')
    await bell(op).click()
    const panel = op.locator('[data-test=bell-panel]')
    expect(await panel.getByRole('tab').count()).toBe(0)
    expect(await panel.locator('.qc-bell-panel__heading').textContent()).toContain('通知')

    const clerk = await signedIn('clerk', '/accounts')
    await expect.poll(() => clerk.locator('[data-test=bell-badge]').textContent()).toBe('2')
    await bell(clerk).click()
    expect(await clerk.locator('[data-test=bell-panel]').getByRole('tab').count()).toBe(0)
  })
})

describe('the global search', () => {
  const dialog = (page: Page) => page.locator('.qc-search')
  const results = (page: Page) => page.locator('[data-test=search-results]')

  it('finds a page by its pinyin initials, lists recent pages, and searches the service once per burst', async () => {
    await resetService()
    const page = await signedIn('merchant', '/workbench')
    await pressUntilShown(page, 'Control+k', dialog(page))
    await expect.poll(() => page.evaluate(() => document.activeElement?.matches('input[data-test=search-input]'))).toBe(true)
    await expect.poll(() => results(page).locator('h3').first().textContent()).toContain('最近访问')
    expect(await results(page).locator('.qc-search__label').allTextContents()).toEqual(['工作台', '店铺管理', '账号管理'])

    await clearCounters()
    const input = page.locator('input[data-test=search-input]')
    await input.pressSequentially('dpg', { delay: 40 })
    await expect.poll(() => results(page).locator('.qc-search__item.is-selected .qc-search__label').textContent()).toBe('店铺管理')
    await expect.poll(async () => (await counters())['GET /api/v1/search'] ?? 0, { timeout: 3000 }).toBe(1)
    await page.waitForTimeout(400)
    expect((await counters())['GET /api/v1/search']).toBe(1)

    await page.keyboard.press('Enter')
    await settledPath(page, '/stores')
    await dialog(page).waitFor({ state: 'hidden' })

    // Closed within the wait after typing: the search is not sent.
    await page.keyboard.press('Control+k')
    await input.fill('王')
    await page.keyboard.press('Escape')
    await dialog(page).waitFor({ state: 'hidden' })
    await page.waitForTimeout(600)
    expect((await counters())['GET /api/v1/search']).toBe(1)

    // Business hits follow the menu matches; a report hit opens the center at its notice.
    await page.keyboard.press('Control+k')
    await input.fill('周报')
    const report = results(page).locator('.qc-search__item', { hasText: '星河数码 周报' })
    await report.waitFor()
    await report.click()
    await center(page).locator('[data-notice-id="ntc-xinghe-merchant-2"] [data-test=notice-detail]').waitFor()
    expect(new URL(page.url()).search).toBe('')
  })

  it('keeps the menu matches when the business search fails, and retries', async () => {
    await resetService()
    const page = await signedIn('merchant', '/workbench')
    await control('faults', { path: '/api/v1/search', method: 'GET', count: 1, mode: 'fail', status: 500 })
    await pressUntilShown(page, 'Control+k', dialog(page))
    // "e" is in menu paths and in the user names of the company's members.
    await page.locator('input[data-test=search-input]').fill('e')
    await expect.poll(() => results(page).textContent()).toContain('业务数据搜索暂不可用')
    expect(await results(page).locator('.qc-search__label').allTextContents()).toContain('店铺管理')
    await results(page).getByRole('button', { name: '重试' }).click()
    await expect.poll(() => results(page).locator('.qc-search__group h3').allTextContents()).toContain('组织成员')
    expect(await results(page).textContent()).not.toContain('业务数据搜索暂不可用')
  })

  it('records visited menu pages but not settings-hub pages', async () => {
    await resetService()
    const page = await signedIn('merchant', '/workbench')
    const recent = () => page.evaluate(async () => ((await (await fetch('/api/v1/navigation/recent')).json()) as { paths: string[] }).paths)
    await page.locator('.qc-sidebar').getByText('账号管理').first().click()
    await settledPath(page, '/accounts')
    await expect.poll(recent).toEqual(['/accounts', '/workbench', '/stores'])
    await page.locator('.qc-sidebar').getByText('个人中心').first().click()
    await settledPath(page, '/settings/profile')
    // Calls go one after another, so the next visit's answer would show a recorded hub page.
    await page.locator('.qc-sidebar').getByText('店铺管理').first().click()
    await settledPath(page, '/stores')
    await expect.poll(recent).toEqual(['/stores', '/accounts', '/workbench'])
  })

  it('lets the operator find a tenant', async () => {
    await resetService()
    const page = await signedIn('operator', '/tenants')
    await page.locator('[data-test=search-button]').click()
    await page.locator('input[data-test=search-input]').fill('xinghe')
    const group = results(page).locator('.qc-search__group', { hasText: '租户' })
    await expect.poll(() => group.first().locator('.qc-search__label').allTextContents()).toContain('星河数码科技有限公司')
    expect(await group.first().locator('mark').first().textContent()).toBe('xinghe')
  })
})
