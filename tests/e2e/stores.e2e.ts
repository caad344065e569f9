// 店铺管理 in Chromium: a platform the operator disabled, a store signed in by the login machine
// (the test control plays it), a session that expires on the service clock, a session import, and
// the inventory sync that reports the store the interval refused.
import { afterEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { control, openAs, resetService, useBrowser } from './harness'

const browser = useBrowser()

const card = (page: Page, name: string) => page.locator('[data-test=store-card]', { has: page.getByText(name, { exact: true }) })

async function storeId(page: Page, name: string): Promise<string> {
  return page.evaluate(async (n) => {
    const r = await fetch('/api/v1/channel-accounts?page=1&pageSize=100')
    const items = ((await r.json()) as { items: { id: string; storeName: string; notes: string }[] }).items
    return items.find((s) => s.storeName === n || s.notes === n)?.id ?? ''
  }, name)
}

afterEach(async () => {
  await control('clock', { now: null }).catch(() => undefined)
})

describe('stores', () => {
  it('a platform the operator disables takes no new or re-enabled store', async () => {
    await resetService()
    const op = await openAs(browser, 'operator', '/platforms')
    await op.locator('tr', { hasText: '盼之' }).locator('.el-switch').click()
    await op.locator('.qc-confirm').getByRole('button', { name: '禁用', exact: true }).click()
    await op.getByText('已禁用盼之').waitFor()

    const page = await openAs(browser, 'merchant', '/stores')
    await card(page, '星河盼之店').getByText('已停用 · 平台已停用').waitFor()
    // the disabled 盼之 store cannot be switched on
    expect(await card(page, '旧店').getByRole('switch').isDisabled()).toBe(true)
    await page.getByRole('button', { name: '新增店铺' }).click()
    const dialog = page.getByRole('dialog', { name: '添加店铺' })
    await dialog.getByRole('radio', { name: /螃蟹/ }).waitFor()
    expect(await dialog.getByRole('radio', { name: /盼之/ }).count()).toBe(0)
  })

  it('a store is switched off and on, a disabled one deleted, and the list filtered', async () => {
    await resetService()
    // the platforms fail to load once: adding waits until they are loaded again
    await control('faults', { path: '/api/v1/platforms', method: 'GET', count: 1, mode: 'fail', status: 500 })
    const page = await openAs(browser, 'merchant', '/stores')
    await page.getByRole('button', { name: '重新加载平台' }).waitFor()
    expect(await page.getByRole('button', { name: '新增店铺' }).isDisabled()).toBe(true)
    await page.getByRole('button', { name: '重新加载平台' }).click()
    await expect.poll(() => page.getByRole('button', { name: '新增店铺' }).isDisabled()).toBe(false)

    const shop = card(page, '个人号小铺')
    await shop.locator('.el-switch').click()
    await page.getByText('停用个人号小铺？').waitFor()
    await page.getByText('停用后不能再上架到该店铺，自动任务停止并清除登录；平台上已有商品不会下架').waitFor()
    await page.locator('.qc-confirm').getByRole('button', { name: '停用', exact: true }).click()
    await page.getByText('已停用个人号小铺').waitFor()
    await shop.getByText('已停用', { exact: true }).waitFor()
    await shop.locator('.el-switch').click()
    await page.getByText('已启用个人号小铺，请重新登录店铺').waitFor()
    await shop.getByText('未登录').waitFor()

    // an enabled store cannot be deleted; a disabled one can
    await card(page, '星河旗舰店').getByRole('button', { name: /更多操作/ }).click()
    const locked = page.getByRole('menuitem', { name: '删除（请先停用）' })
    await locked.waitFor()
    expect(await locked.getAttribute('aria-disabled')).toBe('true')
    await page.keyboard.press('Escape')
    await card(page, '旧店').getByRole('button', { name: /更多操作/ }).click()
    await page.getByRole('menuitem', { name: '删除', exact: true }).click()
    await page.getByText('删除旧店？').waitFor()
    await page.locator('.qc-confirm').getByRole('button', { name: '删除', exact: true }).click()
    await page.getByText('已删除旧店').waitFor()
    await expect.poll(() => card(page, '旧店').count()).toBe(0)

    await page.getByLabel('搜索店铺').fill('没有这个店')
    await page.getByText('没有匹配的店铺').waitFor()
    await page.getByLabel('搜索店铺').fill('PX1002')
    await expect.poll(() => page.locator('[data-test=store-card]').count()).toBe(1)
    await card(page, '星河旗舰店').waitFor()
  })

  it('editing keeps the platform, the saved password and the limits of windows and bands', async () => {
    await resetService()
    const page = await openAs(browser, 'merchant', '/stores')
    await card(page, '星河盼之店').getByRole('button', { name: '编辑' }).click()
    let dialog = page.getByRole('dialog', { name: '编辑店铺' })
    await dialog.getByText('创建后不可更换平台').waitFor()
    expect(await dialog.getByText('账号身份').count()).toBe(0)
    expect(await dialog.getByLabel('登录账号').getAttribute('placeholder')).toBe('已保存 138****00，留空不修改')
    expect(await dialog.getByLabel('登录密码').getAttribute('placeholder')).toBe('已保存，留空不修改')
    await dialog.getByLabel('备注').fill('盼之主店')
    await dialog.getByRole('button', { name: '保存' }).click()
    await card(page, '星河盼之店').getByText('登录账号 138****00 · 已保存密码').waitFor()

    await card(page, '星河旗舰店').getByRole('button', { name: '编辑' }).click()
    dialog = page.getByRole('dialog', { name: '编辑店铺' })
    const addBand = dialog.getByRole('button', { name: '新增', exact: true })
    while ((await dialog.locator('[data-test=price-band]').count()) < 10) await addBand.click()
    expect(await addBand.isDisabled()).toBe(true)
    // the third band starts where the second (open-ended) one has no end: at 0
    expect(await dialog.getByLabel('第 3 个区间最小价格').inputValue()).toBe('0')
    for (let i = 0; i < 4; i++) await dialog.getByRole('button', { name: '添加时段' }).click()
    expect(await dialog.locator('[data-test=renovate-window]').count()).toBe(5)
    expect(await dialog.getByRole('button', { name: '添加时段' }).count()).toBe(0)
    await dialog.getByLabel('第 1 段开始').fill('22:00')
    await dialog.getByLabel('第 1 段结束').fill('09:00')
    await dialog.getByRole('button', { name: '保存' }).click()
    await dialog.getByText('须晚于开始时间').first().waitFor()
    // closing with changes asks first
    await dialog.getByRole('button', { name: '取消' }).click()
    await page.getByText('放弃未保存的修改？').waitFor()
    await page.locator('.qc-confirm').getByRole('button', { name: '放弃修改' }).click()
    await dialog.waitFor({ state: 'detached' })
  })

  it('a new store waits in the login dialog until the login machine signs it in', async () => {
    await resetService()
    const page = await openAs(browser, 'merchant', '/stores')
    await page.getByRole('button', { name: '新增店铺' }).click()
    const dialog = page.getByRole('dialog', { name: '添加店铺' })
    await dialog.getByRole('radio', { name: /螃蟹/ }).click()
    await dialog.getByLabel('店铺名称').fill('星河三店')
    await dialog.getByLabel('登录账号').fill('px-shop-3')
    await dialog.getByLabel('登录密码').fill('Px-Pass-333')
    // a rule is told on its field; a save the service fails keeps the input but not the password
    await dialog.getByLabel('联系 QQ').fill('01234')
    await dialog.getByRole('button', { name: '添加并去登录' }).click()
    await dialog.getByText('须为 5 到 12 位数字').waitFor()
    await dialog.getByLabel('联系 QQ').fill('')
    await control('faults', { path: '/api/v1/channel-accounts', method: 'POST', count: 1, mode: 'fail', status: 500 })
    await dialog.getByRole('button', { name: '添加并去登录' }).click()
    await expect.poll(() => dialog.getByLabel('登录密码').inputValue()).toBe('')
    expect(await dialog.getByLabel('店铺名称').inputValue()).toBe('星河三店')
    await dialog.getByLabel('登录密码').fill('Px-Pass-333')
    await dialog.getByRole('button', { name: '添加并去登录' }).click()

    const login = page.getByRole('dialog', { name: '登录星河三店' })
    await login.getByText('店铺只能在登录机登录，登录成功后这里会自动更新').waitFor()
    await login.getByText('等待登录完成').waitFor()
    await login.getByText('在线').waitFor()
    await login.getByRole('button', { name: '显示登录机窗口' }).waitFor()
    const id = await storeId(page, '星河三店')
    expect(id).not.toBe('')
    await control('stores/session', { tenantId: 't_xinghe', storeId: id, outcome: 'signIn' })
    await login.getByText('登录成功').waitFor({ timeout: 8000 })
    await login.getByRole('button', { name: '完成' }).click()
    await card(page, '星河三店').getByText('已登录').waitFor()
    await card(page, '星河三店').getByText('登录账号 px-****-3 · 已保存密码').waitFor()
    expect(await page.content()).not.toContain('Px-Pass-333')
  })

  it('a session that lapses shows as expired after the check and is a to-do', async () => {
    await resetService()
    await control('stores/session', { tenantId: 't_xinghe', storeId: 'st_xh_px', outcome: 'expire' })
    await control('clock', { advanceSeconds: 4 * 60 })
    const page = await openAs(browser, 'merchant', '/stores')
    await card(page, '星河旗舰店').getByText('登录已失效').waitFor()
    await card(page, '星河旗舰店').getByRole('button', { name: '去登录' }).click()
    await page.getByRole('dialog', { name: '登录星河旗舰店' }).getByText('登录已失效，等待重新登录').waitFor()
    await page.getByRole('button', { name: '稍后登录' }).click()

    await page.locator('[data-test=bell]').click()
    const panel = page.locator('[data-test=bell-panel]')
    await panel.getByRole('tab', { name: /待办/ }).click()
    await expect.poll(() => panel.locator('[data-test=todo-list]').textContent()).toContain('店铺登录失效')
  })

  it('a browser session is tested and imported', async () => {
    await resetService()
    const issued = (await (await control('platform-cookie', { channelCode: 'pangxie', externalUserId: 'px_9090' })).json()) as { cookie: string }
    const page = await openAs(browser, 'merchant', '/stores')
    await page.getByRole('button', { name: '新增店铺' }).click()
    const dialog = page.getByRole('dialog', { name: '添加店铺' })
    await dialog.getByRole('radio', { name: /螃蟹/ }).click()
    await dialog.getByText('登录态导入').click()
    await dialog.getByLabel('店铺名称').fill('导入的店')
    await dialog.getByRole('button', { name: '测试登录态' }).click()
    await dialog.getByText('请粘贴登录态 cURL').waitFor()
    await dialog.getByLabel('登录态 cURL').fill(`curl 'https://www.pangxie.example/api/user' \\\n  -H 'Cookie: ${issued.cookie}'`)
    await dialog.getByRole('button', { name: '测试登录态' }).click()
    await page.getByText('登录态有效，平台用户 ID px_9090').waitFor()
    // the save after the import fails once: the cURL is cleared, and "导入" again finishes that store
    let failed = false
    await page.route('**/api/v1/channel-accounts/*', async (route) => {
      if (route.request().method() !== 'PATCH' || failed) return route.continue()
      failed = true
      await route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ code: 'INTERNAL', message: '服务暂时不可用', requestId: 'r1' }) })
    })
    await dialog.getByRole('button', { name: '导入' }).click()
    await page.getByText('服务暂时不可用').waitFor()
    await expect.poll(() => dialog.getByLabel('登录态 cURL').inputValue()).toBe('')
    await dialog.getByLabel('联系 QQ').fill('10001')
    await dialog.getByRole('button', { name: '导入' }).click()
    await page.getByText('已导入导入的店，登录态有效').waitFor()
    const imported = await page.evaluate(async () => {
      const r = await fetch('/api/v1/channel-accounts?page=1&pageSize=100')
      return ((await r.json()) as { items: { storeName: string; contactQq: string }[] }).items.filter((s) => s.storeName === '导入的店')
    })
    expect(imported.map((s) => s.contactQq)).toEqual(['10001'])
    await card(page, '导入的店').getByText('已登录').waitFor()
    await card(page, '导入的店').getByText('平台身份 px_9090').waitFor()
    expect(await page.content()).not.toContain(issued.cookie.slice(4, 28))
  })

  it('the sync dialog starts two stores and reports the one the interval refused', async () => {
    await resetService()
    const page = await openAs(browser, 'merchant', '/stores')
    // 星河盼之店 was synced a moment ago
    const early = await page.evaluate(async () => (await fetch('/api/v1/account-sync/stores/st_xh_pz/sync', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })).status)
    expect(early).toBe(201)
    await page.getByRole('button', { name: '同步账号' }).click()
    let dialog = page.getByRole('dialog', { name: '同步账号' })
    await dialog.getByText('读取所选店铺的平台商品，把状态更新到已有库存账号；账号请先录入或导入，进度在任务中心查看').waitFor()
    // while its task is queued it cannot be chosen; nothing chosen is refused
    const row = (name: string) => dialog.locator('[data-test=sync-store]', { hasText: name })
    await row('星河盼之店').getByText('同步中').waitFor()
    expect(await row('星河盼之店').getByRole('checkbox').isDisabled()).toBe(true)
    expect(await row('星河二店').getByRole('checkbox').isDisabled()).toBe(true)
    await dialog.getByRole('button', { name: '同步', exact: true }).click()
    await page.getByText('请至少选择一个店铺').waitFor()
    await dialog.getByRole('button', { name: '取消' }).click()
    await dialog.waitFor({ state: 'detached' })

    // its task run to the end, it can be chosen again, but the interval still holds
    await control('tasks/run', {})
    await page.getByRole('button', { name: '同步账号' }).click()
    dialog = page.getByRole('dialog', { name: '同步账号' })
    await row('星河旗舰店').locator('.el-checkbox').click()
    await row('星河盼之店').locator('.el-checkbox').click()
    await dialog.getByRole('button', { name: '同步', exact: true }).click()
    await page.getByText('同步 2 个店铺的账号？').waitFor()
    await page.locator('.qc-confirm').getByRole('button', { name: '同步 2 个店铺' }).click()
    await page.getByText('1 个店铺未能发起同步：盼之 · 星河盼之店：20 分钟内只能同步一次，请 20 分钟后再试').waitFor()
    await page.getByText('已开始同步 1 个店铺').waitFor()
    await page.getByRole('button', { name: '查看任务' }).click()
    await expect.poll(() => new URL(page.url()).pathname).toBe('/tasks')
  })
})
