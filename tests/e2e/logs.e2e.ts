import { describe, expect, it } from 'vitest'
import { baseUrl, contentShown, control, signInThroughApi, useBrowser } from './harness'

const browser = useBrowser()

async function asOperator(path: string) {
  const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'operator'))
  await page.goto(path)
  await contentShown(page, 10_000)
  return page
}

describe('platform traffic and system logs', () => {
  it('follows a listing run from its task steps to the very request, shown as text', async () => {
    const made = (await (
      await control('tasks', { tenantId: 't_xinghe', type: '上架', accountIds: ['xinghe-A00007'], storeIds: ['st_xh_px'] })
    ).json()) as { id: string; code: string }
    await control('tasks/run', {})
    // an answer of the platform that carries markup, beside the run's own requests
    await control('traffic', {
      tenantId: 't_xinghe',
      storeId: 'st_xh_px',
      taskCode: made.code,
      operation: 'publish',
      note: '平台返回页面',
      bizMessage: '平台返回页面',
      requestHeaders: { Cookie: ['sid=abc'] },
      responseBody: '<b id="injected">粗体</b>',
    })

    const page = await asOperator(`/logs/task-steps?taskCode=${made.code}`)
    const steps = page.locator('[data-test=trail-table] tbody tr')
    await expect.poll(() => steps.count(), { timeout: 10_000 }).toBeGreaterThan(0)
    await steps.first().locator('[data-test=to-traffic]').click()

    await page.waitForURL(/\/logs\/platform-push/)
    const rows = page.locator('[data-test=traffic-table] tbody tr')
    await rows.filter({ hasText: '平台返回页面' }).first().waitFor()
    for (const text of await rows.allTextContents()) expect(text).toContain(made.code)
    await rows.filter({ hasText: '平台返回页面' }).first().locator('[data-test=open-detail]').click()

    const sheet = page.locator('[data-test=traffic-detail]')
    await sheet.locator('[data-test=decrypt-notice]', { hasText: '已解密：Cookie' }).waitFor()
    const body = sheet.locator('[data-test="block-响应体"] [data-test=block-text]')
    await expect.poll(() => body.textContent()).toBe('<b id="injected">粗体</b>')
    expect(await page.locator('#injected').count()).toBe(0)
    await sheet.locator('[data-test="block-请求头"]', { hasText: 'Cookie: sid=abc' }).waitFor()
  })

  it('lists only blocked requests under 平台风控, filters them, and shows each detail with its login machine and credentials', async () => {
    const risk = { risk: true, tenantId: 't_xinghe', storeId: 'st_xh_px', method: 'POST', url: 'https://seller.pangxie.platform.test/seller/goods' }
    await control('traffic', {
      ...risk,
      note: '风控拦截：登录机代发',
      relayed: true,
      agentName: '星河登录机',
      durationMs: 321,
      status: 403,
      requestHeaders: { Cookie: ['sid=risk-one'] },
      requestBody: JSON.stringify({ account: 'wx-risk', password: 'Secret-Risk-1' }),
      responseBody: '<h1 id="risk-page">请完成验证</h1>',
    })
    await control('traffic', { ...risk, note: '风控拦截：直连', durationMs: 55, requestHeaders: { Cookie: ['sid=risk-two'] }, retiredKey: true })
    await control('traffic', { tenantId: 't_xinghe', storeId: 'st_xh_px', operation: 'publish', note: '风控拦截：普通通信' })

    const page = await asOperator('/logs/platform-risk')
    const rows = page.locator('[data-test=risk-table] tbody tr')
    await rows.filter({ hasText: '风控拦截：登录机代发' }).first().waitFor()
    await rows.filter({ hasText: '风控拦截：直连' }).first().waitFor()
    expect(await rows.filter({ hasText: '风控拦截：普通通信' }).count()).toBe(0)

    const keyword = page.getByPlaceholder('搜索业务说明或请求地址')
    await keyword.fill('直连')
    await keyword.press('Enter')
    await expect.poll(() => rows.allTextContents()).toEqual([expect.stringContaining('风控拦截：直连')])
    await rows.first().locator('[data-test=open-detail]').click()
    const sheet = page.locator('[data-test=traffic-detail]')
    // not relayed: no duration and no login machine; a retired key leaves the credentials sealed
    await sheet.locator('[data-test=decrypt-notice]', { hasText: '凭据显示为「[已加密]」' }).waitFor()
    expect((await sheet.locator('[data-test="fact-耗时"]').textContent())?.trim()).toBe('—')
    expect((await sheet.locator('[data-test="fact-登录机"]').textContent())?.trim()).toBe('未经登录机')
    await sheet.locator('[data-test="block-请求头"]', { hasText: 'Cookie: [已加密]' }).waitFor()
    await page.keyboard.press('Escape')
    await sheet.waitFor({ state: 'hidden' })

    await keyword.fill('登录机代发')
    await keyword.press('Enter')
    await expect.poll(() => rows.allTextContents()).toEqual([expect.stringContaining('风控拦截：登录机代发')])
    await rows.first().locator('[data-test=open-detail]').click()
    await sheet.locator('[data-test=decrypt-notice]', { hasText: '已解密：Cookie' }).waitFor()
    expect((await sheet.locator('[data-test="fact-耗时"]').textContent())?.trim()).toBe('321 ms')
    expect((await sheet.locator('[data-test="fact-登录机"]').textContent())?.trim()).toBe('星河登录机')
    await sheet.locator('[data-test="block-请求头"]', { hasText: 'Cookie: sid=risk-one' }).waitFor()
    // the request body is kept as Base64 and shown so, with the password masked before it was stored
    const request = sheet.locator('[data-test="block-请求体"]')
    expect(await request.locator('[data-test=caption]').textContent()).toContain('Base64')
    const stored = Buffer.from((await request.locator('[data-test=block-text]').textContent()) ?? '', 'base64').toString('utf8')
    expect(stored).toContain('wx-risk')
    expect(stored).not.toContain('Secret-Risk-1')
    // the platform's page is text, never markup
    const response = sheet.locator('[data-test="block-响应体"] [data-test=block-text]')
    await expect.poll(() => response.textContent()).toBe('<h1 id="risk-page">请完成验证</h1>')
    expect(await page.locator('#risk-page').count()).toBe(0)
  })

  it('lists a call to the slow endpoint under 慢接口 and re-tests it', async () => {
    await control('faults', { path: '/api/v1/system-logs/request-stats', mode: 'stall', stallMs: 1300 })
    const page = await asOperator('/logs/slow-requests')
    const stalled = await page.evaluate(async (base) => (await fetch(`${base}/api/v1/system-logs/request-stats`, { credentials: 'include' })).status, baseUrl())
    expect(stalled).toBe(200)
    const row = page.locator('[data-test=system-log-table] tbody tr', { hasText: '/system-logs/request-stats' })
    await expect
      .poll(
        async () => {
          await page.getByRole('button', { name: '刷新' }).first().click()
          return row.count()
        },
        { timeout: 10_000, interval: 500 },
      )
      .toBeGreaterThan(0)
    await row.first().locator('[data-test=retest]').click()
    await page.getByText(/复测完成，[\d.]+ ms，未超过阈值，已自动标为已处理/).waitFor()
  })
})
