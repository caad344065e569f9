// Phone upload end to end: the desktop slots of a new account open the phone upload dialog; the
// phone page, opened in a second phone-sized context without sign-in, sends two pictures that
// arrive in the slots; a file that is no picture is refused; expiry on the service clock blurs
// the QR code and disables the phone page.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { ViteDevServer } from 'vite'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { startDevServer } from './dev-server'
import { control, resetService, signInThroughApi } from './harness'
import { png } from './images'

let server: ViteDevServer
let browser: Browser
let origin = ''
const contexts: BrowserContext[] = []

beforeAll(async () => {
  await resetService()
  ;({ server, origin } = await startDevServer('screenshots', ['index.html', 'tests/e2e/*.html']))
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium' })
}, 120_000)

afterAll(async () => {
  await control('clock', { now: null }).catch(() => undefined)
  for (const c of contexts) await c.close().catch(() => undefined)
  await browser?.close()
  await server?.close()
})

async function desktop(): Promise<Page> {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'zh-CN' })
  contexts.push(ctx)
  // The session cookie belongs to the host, shared by the service's and the dev server's ports.
  await signInThroughApi(ctx, 'merchant')
  const page = await ctx.newPage()
  // The first visit lets the dev server optimise its dependencies, which may reload the page once.
  await page.goto(`${origin}/tests/e2e/screenshots-host.html`)
  await page.waitForLoadState('networkidle')
  await page.goto(`${origin}/tests/e2e/screenshots-host.html`)
  await page.getByTestId('slot-cover').waitFor({ timeout: 30_000 })
  return page
}

async function phone(url: string): Promise<Page> {
  const ctx = await browser.newContext({
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 3,
    isMobile: true,
    hasTouch: true,
    locale: 'zh-CN',
  })
  contexts.push(ctx)
  const page = await ctx.newPage()
  await page.goto(url)
  return page
}

async function openDialog(page: Page): Promise<string> {
  await page.getByTestId('open-phone').click()
  const qr = page.getByTestId('phone-qr')
  await expect.poll(async () => (await qr.getAttribute('data-url')) ?? '', { timeout: 10_000 }).toMatch(/\/m\/upload\//)
  await qr.locator('img').waitFor()
  return (await qr.getAttribute('data-url'))!
}

describe('phone upload', () => {
  it('two pictures from the phone page arrive in the desktop slots', async () => {
    const desk = await desktop()
    const url = await openDialog(desk)
    expect(new URL(url).origin).toBe(origin)
    // Opened through 127.0.0.1 with the service on loopback: the phone could not reach it.
    await expect.poll(() => desk.getByText('当前用 127.0.0.1', { exact: false }).count()).toBe(1)
    await expect.poll(() => desk.getByTestId('phone-status').textContent()).toBe('等待手机上传，30 分钟内有效')

    const mobile = await phone(url)
    await mobile.getByText('新录入账号 · 传完后在电脑上查看').waitFor({ timeout: 30_000 })
    expect(await mobile.title()).toBe('手机扫码上传 · 晴川号商工作台')
    const targets = await mobile.locator('.qc-phone__choice').allTextContents()
    expect(targets.map((t) => t.trim())).toEqual(['自定义截图', '首图', '详情图', 'QQ钱包', '付款截图', '实名截图', '支付实名', '其他'])

    // One to the cover, one to the custom section.
    await mobile.getByRole('button', { name: '首图' }).click()
    await mobile.getByTestId('album-input').setInputFiles([{ name: 'red.png', mimeType: 'image/png', buffer: png(40, 30, [220, 30, 30]) }])
    await mobile.getByText('已传 1 / 1 张').waitFor()
    await mobile.getByRole('button', { name: '自定义截图' }).click()
    await mobile.getByTestId('album-input').setInputFiles([{ name: 'blue.png', mimeType: 'image/png', buffer: png(30, 40, [30, 30, 220]) }])
    await mobile.getByText('已传 2 / 2 张').waitFor()
    expect(await mobile.locator('[data-testid=phone-picture][data-state=done]').count()).toBe(2)

    await expect.poll(() => desk.getByTestId('phone-status').textContent(), { timeout: 10_000 }).toBe('已收到 2 张，传完关闭即可')
    await expect.poll(() => desk.getByTestId('slot-cover').locator('[data-testid=screenshot-tile] img').count()).toBe(1)
    await expect.poll(() => desk.getByTestId('slot-game').locator('[data-testid=screenshot-tile] img').count()).toBe(1)
    const src = await desk.getByTestId('slot-cover').locator('[data-testid=screenshot-tile] img').getAttribute('src')
    expect(src).toBe(`data:image/png;base64,${png(40, 30, [220, 30, 30]).toString('base64')}`)

    // A file that only claims to be a picture is refused by its first bytes and offers a retry.
    await mobile.getByTestId('album-input').setInputFiles([{ name: 'fake.png', mimeType: 'image/png', buffer: Buffer.from('not a picture at all, just text'.repeat(4)) }])
    await mobile.getByRole('button', { name: '重试' }).waitFor()
    expect(await mobile.getByText('已传 2 / 3 张').count()).toBe(1)
    await desk.waitForTimeout(2000)
    expect(await desk.getByTestId('screenshot-tile').count()).toBe(2)
    expect(await desk.getByTestId('phone-status').textContent()).toBe('已收到 2 张，传完关闭即可')
  }, 90_000)

  it('an expired upload blurs the QR code and disables the phone page', async () => {
    const desk = await desktop()
    const url = await openDialog(desk)
    const mobile = await phone(url)
    await mobile.getByRole('button', { name: '拍照上传' }).waitFor({ timeout: 30_000 })

    await control('clock', { advanceSeconds: 31 * 60 })
    await desk.getByRole('button', { name: '二维码已过期，点击刷新' }).waitFor({ timeout: 10_000 })
    expect(await desk.locator('[data-testid=phone-qr] img.is-expired').count()).toBe(1)

    // The phone learns of it from its next picture.
    await mobile.getByTestId('album-input').setInputFiles([{ name: 'late.png', mimeType: 'image/png', buffer: png(10, 10, [0, 200, 0]) }])
    await mobile.getByRole('button', { name: '已失效' }).waitFor()
    expect(await mobile.getByRole('button', { name: '已失效' }).isDisabled()).toBe(true)
    expect(await mobile.getByRole('button', { name: '拍照上传' }).isDisabled()).toBe(true)
    expect(await mobile.getByRole('button', { name: '从相册选择' }).isDisabled()).toBe(true)
    await mobile.getByText('二维码已失效，请在电脑上重新打开「手机扫码上传」').waitFor()

    // A reload of the expired page shows only the notice.
    await mobile.reload()
    await mobile.getByText('请在电脑上重新打开「手机扫码上传」再扫一次').waitFor()

    // Refreshing makes a new, working upload.
    await desk.getByRole('button', { name: '二维码已过期，点击刷新' }).click()
    await expect.poll(async () => (await desk.getByTestId('phone-qr').getAttribute('data-url')) ?? '').not.toBe(url)
    expect(await desk.locator('[data-testid=phone-qr] img.is-expired').count()).toBe(0)
    const fresh = await phone((await desk.getByTestId('phone-qr').getAttribute('data-url'))!)
    await fresh.getByTestId('album-input').setInputFiles([{ name: 'g.png', mimeType: 'image/png', buffer: png(12, 12, [0, 0, 0]) }])
    await fresh.getByText('已传 1 / 1 张').waitFor({ timeout: 30_000 })
    await expect.poll(() => desk.getByTestId('phone-status').textContent(), { timeout: 10_000 }).toBe('已收到 1 张，传完关闭即可')
  }, 90_000)
})
