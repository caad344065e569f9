import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { clearCounters, control, counters, resetService, settledPath, signInThroughUi, useBrowser } from './harness'

const browser = useBrowser()
// Pages of earlier tests would keep polling and disturb the counters of later ones.
const opened: Page[] = []

async function signedIn(user: string, init?: (page: Page) => Promise<void>): Promise<Page> {
  const page = await browser.newPage()
  opened.push(page)
  if (init) await init(page)
  await page.goto('/login')
  await signInThroughUi(page, user)
  await settledPath(page, user === 'operator' ? '/tenants' : '/workbench')
  await page.locator('[data-test=shell]').waitFor()
  return page
}

/** The mounted app as Vue leaves it on its element, reduced to the page-tabs store. */
interface TabsStore {
  tabs: { path: string; url: string; version: number }[]
  pending: number
  raisePending(): void
  lowerPending(): void
}
interface AppElement {
  __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, TabsStore> } } } }
}

/** The page-tab state of the running app, read from its own store. */
function pageTabs(page: Page): Promise<Pick<TabsStore, 'tabs' | 'pending'>> {
  return page.evaluate(() => {
    const s = (document.querySelector('#app') as unknown as AppElement).__vue_app__.config.globalProperties.$pinia._s.get(
      'page-tabs',
    )!
    return { tabs: s.tabs.map((t) => ({ ...t })), pending: s.pending }
  })
}

/** Raises or lowers the pending counter, as a dialog's submission guard does around a save. */
function setPending(page: Page, raise: boolean): Promise<void> {
  return page.evaluate((up) => {
    const s = (document.querySelector('#app') as unknown as AppElement).__vue_app__.config.globalProperties.$pinia._s.get(
      'page-tabs',
    )!
    if (up) s.raisePending()
    else s.lowerPending()
  }, raise)
}

/** Waits for a value under a busy machine; the default second is too short there. */
const poll = <T>(fn: () => T | Promise<T>) => expect.poll(fn, { timeout: 10_000 })

const menuEntry = (page: Page, label: string) => page.locator('[data-test=sidebar] a', { hasText: label })

/** Marks the screen on show, so a later visit can tell the kept screen from a new one. */
async function markScreen(page: Page, screen: string): Promise<void> {
  await page.locator(`[data-screen="${screen}"]`).waitFor()
  await page.evaluate((name) => {
    ;(document.querySelector(`[data-screen="${name}"]`) as HTMLElement).dataset.mark = 'kept'
  }, screen)
}

const markOf = (page: Page, screen: string) =>
  page.locator(`[data-screen="${screen}"]`).evaluate((el) => (el as HTMLElement).dataset.mark ?? null)

beforeEach(async () => {
  await resetService()
})
afterEach(async () => {
  for (const p of opened.splice(0)) await p.context().close()
})

describe('page tabs', () => {
  it('a kept screen returns with its state and scroll position', async () => {
    const page = await signedIn('merchant')
    await menuEntry(page, '账号管理').click()
    await settledPath(page, '/accounts')
    await markScreen(page, '账号管理')
    // the real list, tall enough that its rows decide how far the page can scroll
    const rows = page.locator('[data-test=accounts-table] tr.qc-table__row')
    await rows.first().waitFor()
    await page.getByLabel('每页条数').selectOption('50')
    await poll(() => rows.count()).toBeGreaterThan(20)
    const bottom = await page.evaluate(() => document.documentElement.scrollHeight - window.innerHeight)
    expect(bottom).toBeGreaterThan(600)
    await page.evaluate((y) => window.scrollTo(0, y), bottom)
    await poll(() => page.evaluate(() => window.scrollY)).toBe(bottom)

    await menuEntry(page, '店铺管理').click()
    await settledPath(page, '/stores')
    await page.locator('[data-screen="店铺管理"]').waitFor()
    expect(await page.evaluate(() => window.scrollY)).toBe(0)

    await menuEntry(page, '账号管理').click()
    await settledPath(page, '/accounts')
    expect(await markOf(page, '账号管理')).toBe('kept')
    expect(await page.evaluate(() => window.scrollY)).toBe(bottom)
    // the kept list reloads on its return and the page stays where it was once the rows are back
    await poll(() => page.locator('[data-test=accounts-table] table').getAttribute('aria-busy')).toBe('false')
    expect(await page.evaluate(() => window.scrollY)).toBe(bottom)
    expect((await pageTabs(page)).tabs.map((t) => t.path)).toEqual(['/accounts', '/stores'])
    // the active entry follows the address
    expect(await menuEntry(page, '账号管理').getAttribute('aria-current')).toBe('page')
  })

  it('a workspace switch drops every page tab and no screen of the previous workspace survives', async () => {
    const page = await signedIn('operator')
    await menuEntry(page, '租户账号').click()
    await settledPath(page, '/platform-accounts')
    await markScreen(page, '租户账号')
    await menuEntry(page, '租户管理').click()
    expect((await pageTabs(page)).tabs.map((t) => t.path)).toEqual(['/tenants', '/platform-accounts'])

    await page.locator('[data-test=workspace-switch]').click()
    await page.getByRole('menuitem', { name: /星河数码/ }).click()
    await poll(() => page.locator('.el-message-box__title').textContent()).toBe('进入租户工作台？')
    expect(await page.locator('.el-message-box__message').textContent()).toBe('切换将关闭当前页面，未保存的修改将丢失')
    await page.getByRole('button', { name: '进入租户' }).click()
    await settledPath(page, '/workbench')
    expect((await pageTabs(page)).tabs).toEqual([])
    await poll(() => menuEntry(page, '账号管理').count()).toBe(1)
    expect(await menuEntry(page, '租户账号').count()).toBe(0)

    await page.getByRole('button', { name: '返回平台后台' }).click()
    await poll(() => page.locator('.el-message-box__title').textContent()).toBe('返回平台后台？')
    await page.getByRole('button', { name: '返回平台', exact: true }).click()
    await settledPath(page, '/tenants')
    // only the platform's home page, opened afresh
    expect((await pageTabs(page)).tabs).toEqual([{ path: '/tenants', url: '/tenants', version: 0 }])
    await menuEntry(page, '租户账号').click()
    await page.locator('[data-screen="租户账号"]').waitFor()
    expect(await markOf(page, '租户账号')).toBeNull()
  })

  it('while a save is pending, menu clicks and signing out do nothing', async () => {
    const page = await signedIn('merchant')
    await menuEntry(page, '账号管理').click()
    await settledPath(page, '/accounts')
    await setPending(page, true)

    await menuEntry(page, '店铺管理').click()
    await page.waitForTimeout(300)
    expect(new URL(page.url()).pathname).toBe('/accounts')
    expect(await page.locator('[data-test=user-menu]').isDisabled()).toBe(true)

    await setPending(page, false)
    await page.locator('[data-test=user-menu]').click()
    await page.getByRole('menuitem', { name: '退出登录' }).click()
    await settledPath(page, '/login')
  })
})

describe('workspace drop-down', () => {
  it('lists the tenants of an operator, reloading when opened', async () => {
    const page = await signedIn('operator')
    await page.waitForLoadState('networkidle')
    await clearCounters()
    const trigger = page.locator('[data-test=workspace-switch]')
    expect(await trigger.textContent()).toContain('平台后台')
    expect(await trigger.getAttribute('aria-label')).toBe('切换身份')
    await trigger.click()
    await poll(() => page.getByText('进入租户工作台').count()).toBe(1)
    await poll(() => page.getByRole('menuitem', { name: /云帆游戏商行/ }).count()).toBe(1)
    await poll(async () => (await counters())['GET /api/v1/auth/workspaces']).toBe(1)
  })

  it('offers a retry when the list fails to load', async () => {
    const page = await signedIn('operator')
    await page.waitForLoadState('networkidle')
    await control('faults', { path: '/api/v1/auth/workspaces', method: 'GET', count: 1, mode: 'fail', status: 500 })
    await page.locator('[data-test=workspace-switch]').click()
    const retry = page.getByRole('menuitem', { name: '加载失败，点击重试' })
    await retry.waitFor()
    await retry.click()
    await poll(() => page.getByRole('menuitem', { name: /云帆游戏商行/ }).count()).toBe(1)
  })
})

describe('user menu', () => {
  it('shows who is signed in and where, and switches identity from its submenu', async () => {
    const page = await signedIn('operator')
    await page.locator('[data-test=user-menu]').click()
    const panel = page.locator('[data-test=user-panel]')
    await panel.waitFor()
    const text = await panel.textContent()
    expect(text).toContain('operator · 超级管理员')
    expect(text).toContain('平台后台')
    for (const item of ['我的资料', '设置', '退出登录']) expect(await panel.getByRole('menuitem', { name: item }).count()).toBe(1)
    await panel.getByRole('menuitem', { name: '切换身份' }).click()
    await panel.getByRole('button', { name: /云帆游戏商行/ }).click()
    await page.getByRole('button', { name: '进入租户' }).click()
    await settledPath(page, '/workbench')
    await poll(() => page.locator('[data-test=workspace-switch]').count()).toBe(1)
    await page.locator('[data-test=user-menu]').click()
    await poll(() => page.locator('[data-test=user-panel]').textContent()).toContain('云帆游戏商行')
  })
})

describe('login-machine button', () => {
  const button = (page: Page) => page.locator('[data-test=agent-button]')
  const panel = (page: Page) => page.locator('[data-test=agent-panel]')
  const refresh = (page: Page, name = '登录机') => page.getByRole('button', { name: `刷新${name}状态` })

  it('reads each state of the tenant machine and shows its window', async () => {
    // the demo data starts every machine online: begin where none ever came online
    await control('login-machine', { absent: true })
    const page = await signedIn('merchant')
    await poll(() => button(page).getAttribute('aria-label')).toBe('登录机：未上线')
    await button(page).click()
    await poll(() => panel(page).textContent()).toContain('尚未有登录机上线')
    await poll(() => panel(page).getByRole('button', { name: '打开登录机' }).count()).toBe(1)

    // no machine ever came online, but platform tasks wait for one
    await control('login-machine', { online: false, required: true, queued: 0 })
    await refresh(page).click()
    await poll(() => button(page).evaluate((el) => el.classList.contains('is-warning'))).toBe(true)
    expect(await button(page).getAttribute('aria-label')).toBe('登录机：未上线')
    expect(await panel(page).textContent()).toContain('平台任务等待登录机上线后执行')

    await control('login-machine', { online: true, required: true, queued: 0 })
    await refresh(page).click()
    await poll(() => button(page).getAttribute('aria-label')).toBe('登录机：在线')
    expect(await button(page).evaluate((el) => el.classList.contains('is-warning'))).toBe(false)
    const text = await panel(page).textContent()
    for (const label of ['设备', '演示登录机', '使用人', '版本', '上线时间', '在本机打开', '本机未安装或打不开时', '下载登录机'])
      expect(text).toContain(label)
    expect(text).not.toContain('平台任务等待登录机上线后执行')
    await panel(page).getByRole('button', { name: '显示登录机窗口' }).click()
    await poll(() => page.locator('.el-message').first().textContent()).toContain('已通知「演示登录机」显示登录机窗口')

    await control('login-machine', { online: false, required: false, queued: 0 })
    await button(page).click()
    await refresh(page).click()
    await poll(() => button(page).getAttribute('aria-label')).toBe('登录机：离线')
    expect(await panel(page).textContent()).toContain('上次在线')
    expect(await panel(page).getByRole('button', { name: '打开登录机' }).count()).toBe(1)
    expect(await button(page).evaluate((el) => el.classList.contains('is-warning'))).toBe(false)
  })

  it('polls every 10 s while checks succeed and stops after a failure until refreshed', async () => {
    await control('login-machine', { absent: true })
    const page = await signedIn('merchant', (p) => p.clock.install())
    const checks = async () => (await counters())['GET /api/v1/agents/current'] ?? 0
    await poll(() => button(page).getAttribute('aria-label')).toBe('登录机：未上线')
    await clearCounters()
    await page.clock.fastForward(10_000)
    await poll(checks).toBe(1)

    await control('faults', { path: '/api/v1/agents/current', method: 'GET', count: 1, mode: 'fail', status: 500 })
    await page.clock.fastForward(10_000)
    await poll(checks).toBe(2)
    await page.clock.fastForward(60_000)
    await page.waitForTimeout(300)
    expect(await checks()).toBe(2)
    // the failed check left the last status and showed no notice
    expect(await button(page).getAttribute('aria-label')).toBe('登录机：未上线')
    expect(await page.locator('.el-message').count()).toBe(0)

    await button(page).click()
    await refresh(page).click()
    await poll(checks).toBe(3)
    await page.clock.fastForward(10_000)
    await poll(checks).toBe(4)
  })

  it('names the platform machine and warns while it is not online', async () => {
    await control('login-machine', { absent: true, platform: true })
    const page = await signedIn('operator')
    await poll(() => button(page).getAttribute('aria-label')).toBe('平台登录机：未上线')
    await control('login-machine', { online: false, required: false, queued: 2 })
    await button(page).click()
    await refresh(page, '平台登录机').click()
    await poll(() => panel(page).textContent())
      .toContain('平台同步任务排队等待平台登录机上线后执行，游戏目录同步已排队')
    expect(await button(page).evaluate((el) => el.classList.contains('is-warning'))).toBe(true)
  })
})

describe('shell chrome', () => {
  it('opens the company card after a second of hovering the brand', async () => {
    const page = await signedIn('merchant')
    const brand = page.locator('[data-test=brand]')
    expect(await brand.getAttribute('href')).toBe('/workbench')
    expect(await brand.getAttribute('aria-label')).toMatch(/首页$/)
    await brand.hover()
    await page.waitForTimeout(600)
    expect(await page.locator('[data-test=brand-card]').isVisible()).toBe(false)
    await poll(() => page.locator('[data-test=brand-card]').isVisible()).toBe(true)
    const card = await page.locator('[data-test=brand-card]').textContent()
    expect(card).toContain('公司简称')
    expect(card).toContain('联系人')
  })

  it('draws the header in a browser, with the shortcuts dialog and the sidebar toggle', async () => {
    const page = await signedIn('operator')
    expect(await page.evaluate(() => document.documentElement.dataset.platform)).toBe('web')
    expect(await page.locator('[data-test=shell-header]').getAttribute('data-drag-region')).toBe('')

    await page.keyboard.press('Control+/')
    await poll(() => page.getByRole('dialog', { name: '快捷键' }).isVisible()).toBe(true)
    const dialog = await page.getByRole('dialog', { name: '快捷键' }).textContent()
    expect(dialog).toContain('全局可用，输入框中也能使用')
    expect(dialog).toContain('Ctrl+K')
    expect(dialog).toContain('Ctrl+/')
    // the account entry is a tenant shortcut
    expect(dialog).not.toContain('Alt+N')
    await page.keyboard.press('Escape')

    await page.locator('[data-test=sidebar-toggle]').click()
    await poll(() => page.locator('[data-test=sidebar]').evaluate((el) => el.getBoundingClientRect().width)).toBe(56)
    expect(await page.evaluate(() => localStorage.getItem('__sidebar_collapsed_state'))).toBe(
      '{"leading":true,"trailing":false}',
    )
    await page.reload()
    await page.locator('[data-test=shell]').waitFor()
    expect(await page.locator('[data-test=sidebar]').evaluate((el) => el.getBoundingClientRect().width)).toBe(56)
    await page.locator('[data-test=sidebar-toggle]').click()

    await menuEntry(page, '运维日志').count()
    await page.getByRole('button', { name: '运维日志' }).click()
    await menuEntry(page, '慢 SQL').click()
    await settledPath(page, '/logs/slow-sql')
    await page.screenshot({ path: join(tmpdir(), 'qc-e2e-shell.png') })
  })
})
