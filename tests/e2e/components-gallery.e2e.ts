// The shared component gallery in a development server: its look on one screenshot. Then the
// render-to-interactive time of a 100-row x 12-column table page, in a production-mode build of the
// gallery's own entry (reported, not asserted).
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { build, createServer, preview, type PreviewServer, type ViteDevServer } from 'vite'
import { chromium, type Browser, type Page } from 'playwright-core'
import { baseUrl } from './harness'

const root = resolve(import.meta.dirname, '../..')
const shots = join(root, 'build/screens')

let server: ViteDevServer
let browser: Browser
let page: Page
let origin = ''

beforeAll(async () => {
  // Mode "test" keeps the generated declaration files of the repository untouched.
  server = await createServer({
    root,
    configFile: join(root, 'vite.config.ts'),
    mode: 'test',
    // its own dependency cache: another file's dev server may be optimising at the same time
    cacheDir: join(root, 'node_modules/.vite-e2e-gallery'),
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false, proxy: { '/api/v1': { target: baseUrl() } } },
  })
  await server.listen()
  const address = server.httpServer!.address()
  origin = typeof address === 'object' && address ? `http://127.0.0.1:${address.port}` : ''
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium' })
  page = await browser.newPage({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN' })
  // The first visit lets the dev server optimise its dependencies, which may reload the page once.
  await page.goto(`${origin}/__gallery`)
  await page.waitForLoadState('networkidle')
  await page.goto(`${origin}/__gallery`)
  await page.getByRole('heading', { name: '组件库' }).waitFor({ timeout: 30_000 })
  await page.waitForLoadState('networkidle')
  mkdirSync(shots, { recursive: true })
}, 120_000)

afterAll(async () => {
  await browser?.close()
  await server?.close()
})

describe('component gallery', () => {
  it('shows every component state on one page', async () => {
    await expect.poll(() => page.locator('[data-section="states"]').getByText('正在加载…').count()).toBeGreaterThan(0)
    await page.locator('[data-section="states"]').getByText('暂时无法加载数据').waitFor()
    await page.locator('[data-section="states"]').getByText('暂无账号').waitFor()
    await page.locator('[data-section="states"]').getByText('共 87 条').waitFor()
    expect(await page.locator('[data-section="fixed"]').getByText('已选 3 条').count()).toBe(1)
    // the server chip is set, the zone chip waits for it
    expect(await page.locator('.qc-chip[data-field="zoneId"] button').first().getAttribute('title')).toBe('请先选择区服')
    // the fixed table scrolled away from its left edge shows the left shadow
    await page.locator('[data-section="fixed"] .qc-table__scroll').evaluate((el) => el.scrollBy(240, 0))
    await expect.poll(() => page.locator('[data-section="fixed"] .qc-table__fixed--shadow-left').count()).toBeGreaterThan(0)
    await page.screenshot({ path: join(shots, 'gallery.png'), fullPage: true })
    await page.locator('[data-test="confirm-ack"]').click()
    await page.getByText('我已了解删除后无法恢复').waitFor()
    expect(await page.getByRole('button', { name: '永久删除' }).isDisabled()).toBe(true)
    await page.getByText('我已了解删除后无法恢复').click()
    expect(await page.getByRole('button', { name: '永久删除' }).isDisabled()).toBe(false)
    await page.waitForTimeout(400) // let the opening animation finish before the picture
    await page.screenshot({ path: join(shots, 'gallery-confirm.png') })
    await page.getByRole('button', { name: '取消' }).click()
    await page.locator('.qc-chip[data-field="createdFrom,createdTo"] .qc-chip__main').first().click()
    await page.getByText('最长 12 个月').waitFor()
    await page.waitForTimeout(300)
    await page.screenshot({ path: join(shots, 'gallery-date-range.png') })
    await page.keyboard.press('Escape')
  })

  it('renders a 100 x 12 table page and reports its time to interactive', async () => {
    const out = mkdtempSync(join(tmpdir(), 'qc-gallery-'))
    let served: PreviewServer | undefined
    // The test runner sets NODE_ENV to "test"; the build must see "production" to use Vue's production runtime.
    const nodeEnv = process.env.NODE_ENV
    process.env.NODE_ENV = 'production'
    try {
      await build({
        root,
        configFile: join(root, 'vite.config.ts'),
        logLevel: 'error',
        mode: 'test',
        build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(root, 'src/dev/gallery/perf.html') } },
      })
      process.env.NODE_ENV = nodeEnv
      served = await preview({
        root,
        configFile: join(root, 'vite.config.ts'),
        mode: 'test',
        logLevel: 'error',
        build: { outDir: out },
        preview: { host: '127.0.0.1', port: 0, strictPort: false },
      })
      await page.goto(`${served.resolvedUrls!.local[0]!.replace(/\/$/, '')}/src/dev/gallery/perf.html`)
      await page.getByRole('heading', { name: '组件库' }).waitFor()
      await measure()
    } finally {
      process.env.NODE_ENV = nodeEnv
      await served?.close()
      rmSync(out, { recursive: true, force: true })
    }
  }, 120_000)
})

async function measure(): Promise<void> {
  {
    const runs: { render: number; interactive: number; click: number }[] = []
    for (let i = 0; i < 5; i++) {
      await page.locator('[data-test="render-big"]').click()
      await page.locator('[data-test="big-timing"]').filter({ hasText: '可交互' }).waitFor()
      await expect.poll(() => page.locator('[data-test="big-table"] tbody tr.qc-table__row').count()).toBe(100)
      const figures = await page.evaluate(async () => {
        const get = (name: string) => performance.getEntriesByName(name, 'measure')[0]?.duration ?? Number.NaN
        const box = document.querySelector<HTMLInputElement>('[data-test="big-table"] tr[data-row-key="50"] input[type="checkbox"]')!
        const row = box.closest('tr')!
        const start = performance.now()
        box.click()
        await new Promise<void>((ok) => {
          const check = () => (row.classList.contains('is-selected') ? ok() : requestAnimationFrame(check))
          check()
        })
        return { render: get('table-render'), interactive: get('table-interactive'), click: performance.now() - start }
      })
      runs.push(figures)
    }
    // The same number of plain cells written straight into the DOM, for scale on this machine.
    const plain: number[] = []
    for (let i = 0; i < 5; i++) {
      plain.push(
        await page.evaluate(async () => {
          const start = performance.now()
          const table = document.createElement('table')
          for (let r = 0; r < 100; r++) {
            const tr = table.insertRow()
            for (let c = 0; c < 14; c++) tr.insertCell().textContent = c % 2 ? `王者荣耀 国服 全英雄 账号${r}` : `QC${r * 37}`
          }
          document.body.appendChild(table)
          await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)))
          table.remove()
          return performance.now() - start
        }),
      )
    }
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!
    const report = {
      plainDomToFrameMs: median(plain),
      renderMs: median(runs.map((r) => r.render)),
      interactiveMs: median(runs.map((r) => r.interactive)),
      selectClickMs: median(runs.map((r) => r.click)),
      runs: runs.length,
    }
    console.log(`[measure] 100x12 DataTable page (production build, table alone on its page, median of ${report.runs}): ${JSON.stringify(report)}`)
    expect(Number.isFinite(report.interactiveMs)).toBe(true)
  }
}
