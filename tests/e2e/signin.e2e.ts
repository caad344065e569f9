import { randomBytes } from 'node:crypto'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { control, demoPassword, resetService, settledPath, signInThroughUi, useBrowser } from './harness'

const browser = useBrowser()

const HELP = '首次登录请联系管理员获取账号；忘记密码或需要开通账号时，请联系所属租户或平台'
const REMEMBERED_KEY = 'account-shop:remembered-account'

const accountField = (page: Page) => page.getByPlaceholder('请输入登录账号')
const passwordField = (page: Page) => page.getByPlaceholder('请输入密码')
const rememberBox = (page: Page) => page.getByRole('checkbox', { name: '记住账号（15 天）' })
/** The box itself is visually hidden by the component kit; its label is what a user clicks. */
async function setRemember(page: Page, value: boolean): Promise<void> {
  if ((await rememberBox(page).isChecked()) !== value) await page.getByText('记住账号（15 天）').click()
  expect(await rememberBox(page).isChecked()).toBe(value)
}
const recentNames = (page: Page) => page.getByRole('listbox', { name: '最近登录' }).getByRole('option').allTextContents()

async function openLogin(page: Page, address = '/login'): Promise<void> {
  await page.goto(address)
  await accountField(page).waitFor()
}

/** The service's own view of who this page is signed in as. */
function whoAmI(page: Page): Promise<{ username: string; tenantId?: string }> {
  return page.evaluate(async () => (await fetch('/api/v1/auth/me', { credentials: 'include' })).json())
}

function storedRemembered(page: Page): Promise<unknown> {
  return page.evaluate((key) => {
    const raw = localStorage.getItem(key)
    return raw === null ? null : JSON.parse(raw)
  }, REMEMBERED_KEY)
}

describe('sign-in screen', () => {
  it('checks the service before showing the form, and reconnects on request', async () => {
    await control('faults', { path: '/api/v1/auth/status', method: 'GET', count: 1, mode: 'fail', status: 503 })
    const page = await browser.newPage()
    await page.goto('/login')
    await page.getByText('暂时无法连接服务，请重试').waitFor()
    expect(await page.locator('[data-test=service-status]').textContent()).toBe('服务暂时无法连接')
    expect(await accountField(page).count()).toBe(0)
    await page.getByRole('button', { name: '重新连接服务' }).click()
    await accountField(page).waitFor()
    expect(await page.locator('[data-test=service-status]').textContent()).toBe('服务连接正常')
    expect(await page.getByText('欢迎回来').count()).toBe(1)
    expect(await page.getByText('登录晴川号商工作台，继续今天的工作').count()).toBe(1)
  })

  it('shows the expired notice only when the address says so', async () => {
    const page = await browser.newPage()
    await openLogin(page, '/login?expired=1&redirect=%2Faccounts')
    expect(await page.getByText('登录已失效，请重新登录').count()).toBe(1)
    expect(await page.getByText('若租户或账号已停用，请联系所属租户或超级管理员').count()).toBe(1)
    await openLogin(page, '/login')
    expect(await page.getByText('登录已失效，请重新登录').count()).toBe(0)
  })

  it('keeps the password read-only until focused, and shows it on request', async () => {
    const page = await browser.newPage()
    await openLogin(page)
    const pw = passwordField(page)
    expect(await pw.getAttribute('readonly')).not.toBeNull()
    expect(await accountField(page).getAttribute('autocomplete')).toBe('off')
    await pw.click()
    expect(await pw.getAttribute('readonly')).toBeNull()
    await pw.fill('secret-1')
    expect(await pw.getAttribute('type')).toBe('password')
    await page.getByRole('button', { name: '显示密码' }).click()
    expect(await pw.getAttribute('type')).toBe('text')
    await page.getByRole('button', { name: '隐藏密码' }).click()
    expect(await pw.getAttribute('type')).toBe('password')
  })

  it('names the empty account before the empty password, and offers help with the contacts', async () => {
    const page = await browser.newPage()
    await openLogin(page)
    await page.getByRole('button', { name: '登录', exact: true }).click()
    expect(await page.getByRole('alert').textContent()).toContain('请输入登录账号')
    await accountField(page).fill('merchant')
    await expect.poll(() => page.getByRole('alert').textContent()).toContain('请输入密码')

    await page.getByRole('button', { name: '登录帮助' }).click()
    expect(await page.locator('[data-test=help-text]').textContent()).toBe(
      `${HELP}（电话 400-820-6688，微信 qingchuan-kefu，邮箱 support@qingchuan.example，服务时间 工作日 9:00–18:00）`,
    )
  })
})

describe('remembered accounts', () => {
  it('fill the form, list recent names and follow each sign-in', async () => {
    const page = await browser.newPage()
    await openLogin(page)
    expect(await accountField(page).inputValue()).toBe('')
    expect(await rememberBox(page).isChecked()).toBe(false)

    await setRemember(page, true)
    await signInThroughUi(page, 'merchant')
    await settledPath(page, '/workbench')

    await openLogin(page)
    expect(await accountField(page).inputValue()).toBe('merchant')
    expect(await rememberBox(page).isChecked()).toBe(true)
    await signInThroughUi(page, 'clerk')
    await settledPath(page, '/accounts')

    await openLogin(page)
    expect(await accountField(page).inputValue()).toBe('clerk')
    expect(await page.getByRole('listbox', { name: '最近登录' }).count()).toBe(0)
    await accountField(page).click()
    expect(await recentNames(page)).toEqual(['clerk', 'merchant'])
    await accountField(page).fill('MER')
    expect(await recentNames(page)).toEqual(['merchant'])
    await accountField(page).fill('clerk')
    expect(await recentNames(page)).toEqual(['clerk', 'merchant'])
    await accountField(page).press('Escape')
    expect(await page.getByRole('listbox', { name: '最近登录' }).count()).toBe(0)
    await accountField(page).fill('m')
    await page.getByRole('option', { name: 'merchant' }).click()
    expect(await accountField(page).inputValue()).toBe('merchant')
    expect(await page.getByRole('listbox', { name: '最近登录' }).count()).toBe(0)

    // signing in without remembering forgets that name
    await setRemember(page, false)
    await passwordField(page).click()
    await passwordField(page).fill(demoPassword())
    await page.getByRole('button', { name: '登录', exact: true }).click()
    await settledPath(page, '/workbench')
    const stored = (await storedRemembered(page)) as { username: string; expires: number }[]
    expect(stored.map((e) => e.username)).toEqual(['clerk'])
    const fifteenDays = 15 * 24 * 3600 * 1000
    expect(Math.abs(stored[0]!.expires - (Date.now() + fifteenDays))).toBeLessThan(120_000)
  })

  it('drop expired entries when the screen opens, removing the key when none is left', async () => {
    const page = await browser.newPage()
    await openLogin(page)
    await page.evaluate(
      (key) => localStorage.setItem(key, JSON.stringify({ username: 'merchant', expires: Date.now() - 1000 })),
      REMEMBERED_KEY,
    )
    await openLogin(page)
    expect(await accountField(page).inputValue()).toBe('')
    expect(await storedRemembered(page)).toBeNull()
  })

  it('a failed sign-in clears the password and remembers nothing', async () => {
    const page = await browser.newPage()
    await openLogin(page)
    await setRemember(page, true)
    await signInThroughUi(page, 'merchant', 'not-the-password')
    await expect.poll(() => page.locator('.el-message--error').count()).toBeGreaterThan(0)
    expect(await passwordField(page).inputValue()).toBe('')
    expect(await storedRemembered(page)).toBeNull()
    expect(new URL(page.url()).pathname).toBe('/login')
  })
})

describe('registration', () => {
  const uniqueName = () => `shop${randomBytes(4).toString('hex')}`

  async function fillRegistration(page: Page, username: string, confirm = 'Register-Pass-1') {
    await page.getByPlaceholder('请输入公司名称').fill('晴川测试商行')
    await page.getByPlaceholder('请输入联系人姓名').fill('测试员')
    await page.getByPlaceholder('请输入手机号').fill('13700001111')
    await page.getByPlaceholder('字母开头，4–32 位').fill(username)
    await page.getByPlaceholder('至少 8 位').fill('Register-Pass-1')
    await page.getByPlaceholder('请再次输入密码').fill(confirm)
  }

  it('checks the fields in order, then registers and enters the new workspace', async () => {
    const page = await browser.newPage()
    await openLogin(page)
    await page.getByRole('link', { name: '没有账号？免费注册' }).click()
    await settledPath(page, '/register')
    expect(await page.getByText('注册晴川号商工作台，开通免费版').count()).toBe(1)

    await page.getByRole('button', { name: '注册并登录' }).click()
    expect(await page.getByRole('alert').textContent()).toContain('请输入公司名称')
    const username = uniqueName()
    await fillRegistration(page, username, 'Something-Else')
    await expect.poll(() => page.getByRole('alert').textContent()).toContain('两次输入的密码不一致')
    await page.getByPlaceholder('请再次输入密码').fill('Register-Pass-1')
    await page.getByRole('button', { name: '注册并登录' }).click()
    await page.getByText('注册成功，正在进入工作台').waitFor()
    await settledPath(page, '/workbench')
    expect((await whoAmI(page)).username).toBe(username)
    expect(await storedRemembered(page)).toBeNull()
  })

  it('sends the user to sign in with the name filled when the sign-in after registering fails', async () => {
    const page = await browser.newPage()
    await page.goto('/register')
    const username = uniqueName()
    await fillRegistration(page, username)
    await control('faults', { path: '/api/v1/auth/login', method: 'POST', count: 1, mode: 'fail', status: 503 })
    await page.getByRole('button', { name: '注册并登录' }).click()
    await settledPath(page, '/login')
    await expect.poll(() => accountField(page).inputValue()).toBe(username)
    // the company exists: signing in now works
    await passwordField(page).click()
    await passwordField(page).fill('Register-Pass-1')
    await page.getByRole('button', { name: '登录', exact: true }).click()
    await settledPath(page, '/workbench')
  })

  it('shows the contacts instead of the form while registration is closed', async () => {
    const page = await browser.newPage()
    await page.route('**/api/v1/public/platform-profile', (route) =>
      route.fulfill({
        json: { name: '晴川号商工作台', phone: '400-000-1234', wechat: '', email: 'help@example.cn', hours: '', registrationOpen: false },
      }),
    )
    await openLogin(page)
    expect(await page.getByText('没有账号？免费注册').count()).toBe(0)
    await page.goto('/register')
    await page.getByText('平台暂未开放注册，请联系平台开通账号').waitFor()
    expect(await page.locator('.register-contact').allTextContents()).toEqual(['电话：400-000-1234', '邮箱：help@example.cn'])
    expect(await page.getByPlaceholder('请输入公司名称').count()).toBe(0)
    await page.getByRole('link', { name: '去登录' }).click()
    await settledPath(page, '/login')
  })
})

describe('credential change', () => {
  it('holds the new user to the rules, then lands and replaces the initial credentials', async () => {
    await resetService()
    const page = await browser.newPage()
    await openLogin(page, '/login?redirect=%2Faccounts')
    await signInThroughUi(page, 'newbie')
    await settledPath(page, '/change-initial-credentials')
    await page.getByText('设置新的登录凭据').waitFor()

    const name = page.getByPlaceholder('4–32 位，字母开头，可含字母、数字和 . _ -')
    const pw = page.getByPlaceholder('请输入 8–72 字节的新密码')
    const confirm = page.getByPlaceholder('请再次输入新密码')
    const errors = () => page.locator('.el-form-item__error').allTextContents()

    await name.fill('newbie')
    await pw.fill('密'.repeat(25))
    await confirm.fill('密'.repeat(24))
    await page.getByRole('button', { name: '保存并进入工作台' }).click()
    await expect.poll(errors).toEqual(['请设置与初始账号不同的新账号', '密码需为 8–72 字节', '两次密码不一致'])

    await name.fill('Newbie2')
    await pw.fill('密'.repeat(24))
    await expect.poll(errors).toEqual([])
    await page.getByRole('button', { name: '保存并进入工作台' }).click()
    await settledPath(page, '/accounts')
    expect((await whoAmI(page)).username).toBe('Newbie2')

    // the old name no longer signs in, the new one does
    await openLogin(page)
    await signInThroughUi(page, 'newbie')
    await expect.poll(() => page.locator('.el-message--error').count()).toBeGreaterThan(0)
    expect(new URL(page.url()).pathname).toBe('/login')
    await accountField(page).fill('Newbie2')
    await passwordField(page).fill('密'.repeat(24))
    await page.getByRole('button', { name: '登录', exact: true }).click()
    await settledPath(page, '/workbench')
    await resetService()
  })

  it('keeps the new name but clears both passwords when the service refuses the change', async () => {
    await resetService()
    const page = await browser.newPage()
    await openLogin(page)
    await signInThroughUi(page, 'newbie')
    await settledPath(page, '/change-initial-credentials')
    await page.getByPlaceholder('4–32 位，字母开头，可含字母、数字和 . _ -').fill('merchant')
    await page.getByPlaceholder('请输入 8–72 字节的新密码').fill('Fresh-Pass-1')
    await page.getByPlaceholder('请再次输入新密码').fill('Fresh-Pass-1')
    await page.getByRole('button', { name: '保存并进入工作台' }).click()
    await page.locator('.el-message--error').getByText('该登录账号已被使用，请换一个').waitFor()
    expect(await page.getByPlaceholder('4–32 位，字母开头，可含字母、数字和 . _ -').inputValue()).toBe('merchant')
    expect(await page.getByPlaceholder('请输入 8–72 字节的新密码').inputValue()).toBe('')
    expect(await page.getByPlaceholder('请再次输入新密码').inputValue()).toBe('')
    expect(new URL(page.url()).pathname).toBe('/change-initial-credentials')
  })

  it('signs out from the credential change', async () => {
    await resetService()
    const page = await browser.newPage()
    await openLogin(page)
    await signInThroughUi(page, 'newbie')
    await settledPath(page, '/change-initial-credentials')
    await page.getByRole('button', { name: '退出登录' }).click()
    await settledPath(page, '/login')
    expect((await whoAmI(page)).username ?? '').toBe('')
  })
})

describe('workspace choice', () => {
  it('offers both workspaces of a user of two tenants and enters the one picked', async () => {
    const page = await browser.newPage()
    await openLogin(page, '/login?redirect=%2Fstores')
    await signInThroughUi(page, 'multi')
    const url = await settledPath(page, '/select-workspace')
    expect(url.searchParams.get('redirect')).toBe('/stores')
    const cards = page.locator('[data-test=workspace-card]')
    await cards.first().waitFor()
    expect(await cards.count()).toBe(2)
    expect(await cards.nth(0).textContent()).toContain('星河数码科技有限公司')
    expect(await cards.nth(1).textContent()).toContain('云帆游戏商行')
    expect(await page.getByRole('button', { name: '进入租户工作台' }).count()).toBe(2)
    // the second tenant: the session must follow the card, not stay in the first
    await cards.nth(1).getByRole('button', { name: '进入租户工作台' }).click()
    await settledPath(page, '/stores')
    expect((await whoAmI(page)).tenantId).toBe('t_yunfan')
  })

  it('enters a single offered workspace at once, never offering one in maintenance', async () => {
    const page = await browser.newPage()
    await page.addInitScript(() => {
      const w = window as unknown as { sawCards: boolean }
      w.sawCards = false
      new MutationObserver(() => {
        if (document.querySelector('[data-test=workspace-card]')) w.sawCards = true
      }).observe(document, { subtree: true, childList: true })
    })
    await page.route('**/api/v1/auth/workspaces', async (route) => {
      const res = await route.fetch()
      const body = (await res.json()) as { items: { tenantId: string; mode: string }[] }
      for (const item of body.items) if (item.tenantId === 't_xinghe') item.mode = 'maintenance'
      await route.fulfill({ response: res, json: body })
    })
    const tenantPosts: string[] = []
    page.on('request', (r) => {
      if (r.method() === 'POST' && r.url().endsWith('/api/v1/auth/tenant')) tenantPosts.push(r.postData() ?? '')
    })
    await openLogin(page)
    await signInThroughUi(page, 'multi')
    await settledPath(page, '/workbench')
    expect(JSON.parse(tenantPosts[0]!)).toEqual({ tenantId: 't_yunfan' })
    expect((await whoAmI(page)).tenantId).toBe('t_yunfan')
    expect(await page.evaluate(() => (window as unknown as { sawCards: boolean }).sawCards)).toBe(false)
  })

  it('reads the list again after a failed choice, and signs out from there', async () => {
    const page = await browser.newPage()
    await openLogin(page)
    await signInThroughUi(page, 'multi')
    await settledPath(page, '/select-workspace')
    await page.locator('[data-test=workspace-card]').first().waitFor()
    await control('faults', { path: '/api/v1/auth/tenant', method: 'POST', count: 1, mode: 'fail', status: 500 })
    const listReads: string[] = []
    page.on('request', (r) => {
      if (r.url().endsWith('/api/v1/auth/workspaces')) listReads.push(r.url())
    })
    await page.getByRole('button', { name: '进入租户工作台' }).first().click()
    await expect.poll(() => listReads.length).toBe(1)
    await page.locator('[data-test=workspace-card]').first().waitFor()
    expect(new URL(page.url()).pathname).toBe('/select-workspace')
    await page.getByRole('button', { name: '退出登录' }).click()
    await settledPath(page, '/login')
  })
})

describe('no access', () => {
  it.each([
    ['merchant', '/workbench', '暂无功能访问权限'],
    ['operator', '/tenants', '暂无平台功能权限'],
  ])('%s sees the no-access page for the workspace kind and can recheck', async (user, home, title) => {
    const page = await browser.newPage()
    await openLogin(page)
    await signInThroughUi(page, user)
    await settledPath(page, home)
    await page.goto('/no-access')
    await page.getByText(title).waitFor()
    expect(await page.getByRole('button', { name: '个人资料' }).count()).toBe(1)
    await page.getByRole('button', { name: '重新检查权限' }).click()
    await settledPath(page, home)
  })
})
