// Figures of the built interface in Chromium, each cold in a fresh browser context and set beside the
// same service's trivial page (a small static file) in the same run: the sign-in form shown, the
// inventory's first rows, the longest main-thread task while it loads, switching the screen's tabs
// and the main-thread work per rendered row. Prints each figure, its ratio and its goal.
// Usage: node scripts/bench-ui.mjs [runs=5] [accounts=3000]
import { join } from 'node:path'
import { chromium } from 'playwright-core'
import { benchPassword, generateStock, root, signIn, startService } from './bench-lib.mjs'

const runs = Number(process.argv[2] ?? 5)
const accounts = Number(process.argv[3] ?? 3000)
const password = benchPassword()
// QC_UI: another build of the interface to measure (a build before a change, say)
const service = await startService({ data: generateStock(accounts, password), ui: process.env.QC_UI ?? join(root, 'build/ui'), password })

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)]

// Long tasks from the very start of the document, kept on the window for the script to read.
const observeLongTasks = () => {
  window.__longTasks = []
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longTasks.push(e.duration)
  }).observe({ type: 'longtask', buffered: true })
}

async function fresh(browser, cookies) {
  const ctx = await browser.newContext({ viewport: { width: 1600, height: 1000 } })
  if (cookies) await ctx.addCookies(cookies)
  await ctx.addInitScript(observeLongTasks)
  const page = await ctx.newPage()
  const cdp = await ctx.newCDPSession(page)
  await cdp.send('Performance.enable')
  const taskSeconds = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value
  return { ctx, page, taskSeconds }
}

async function timed(page, url, until) {
  const t = performance.now()
  await page.goto(url, { waitUntil: 'commit' })
  await until()
  return performance.now() - t
}

try {
  const { base } = service
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium' })
  const cookies = await signIn(base, 'merchant', password)
  const f = { trivial: [], signin: [], rows: [], longest: [], tab: [], perRow: [] }
  const rowSel = '[data-test=accounts-table] tr.qc-table__row'
  for (let i = 0; i < runs; i++) {
    // Interleaved, so a busy moment of the machine falls on every figure alike.
    {
      const { ctx, page } = await fresh(browser)
      f.trivial.push(await timed(page, `${base}/favicon.svg`, () => page.waitForLoadState('load')))
      await ctx.close()
    }
    {
      const { ctx, page } = await fresh(browser)
      f.signin.push(await timed(page, `${base}/login`, () => page.getByPlaceholder('请输入登录账号').waitFor({ state: 'visible' })))
      await ctx.close()
    }
    {
      const { ctx, page, taskSeconds } = await fresh(browser, cookies)
      f.rows.push(await timed(page, `${base}/accounts?tab=manage`, () => page.locator(rowSel).first().waitFor({ state: 'visible' })))
      await page.waitForLoadState('networkidle')
      await page.waitForTimeout(300)
      f.longest.push(Math.max(0, ...(await page.evaluate(() => window.__longTasks))))
      // Tabs: to the recovery tab and back, each until that tab's own rows are loaded and drawn.
      // Click and wait run in the page (a role query of the driver would cost the page's main
      // thread more than the switch itself).
      const tabs = []
      for (const name of ['回收管理', '账号管理']) {
        await page.waitForLoadState('networkidle')
        const ms = await page.evaluate(
          ([n, sel]) =>
            new Promise((ok, fail) => {
              const tab = [...document.querySelectorAll('.el-tabs__item')].find((e) => e.textContent?.trim() === n)
              if (!tab) return ok(-1)
              const t = performance.now()
              tab.click()
              const done = () =>
                document.querySelector('.el-tabs__item.is-active')?.textContent?.trim() === n &&
                document.querySelector('[data-test=accounts-table] table')?.getAttribute('aria-busy') === 'false' &&
                !!document.querySelector(sel)
              const poll = () => (done() ? requestAnimationFrame(() => ok(performance.now() - t)) : performance.now() - t > 10000 ? fail(new Error(`${n} not shown`)) : requestAnimationFrame(poll))
              requestAnimationFrame(poll)
            }),
          [name, rowSel],
        )
        if (ms >= 0) tabs.push(ms)
      }
      if (tabs.length) f.tab.push(Math.max(...tabs))
      // Work per row: the main thread's task time of showing the next page, over the rows it shows.
      // The click and the wait run in the page with a slow poll, so the driver adds almost nothing.
      await page.waitForLoadState('networkidle')
      await page.waitForTimeout(300)
      const before = await taskSeconds()
      await page.evaluate((sel) => {
        const first = document.querySelector(sel)?.textContent
        document.querySelector('[aria-label=下一页]').click()
        return new Promise((ok) => {
          const poll = setInterval(() => {
            if (document.querySelector(sel)?.textContent === first) return
            clearInterval(poll)
            setTimeout(ok, 500)
          }, 100)
        })
      }, rowSel)
      const work = (await taskSeconds()) - before
      const n = await page.locator(rowSel).count()
      f.perRow.push((work * 1000) / Math.max(1, n))
      await ctx.close()
    }
  }
  await browser.close()
  const t = median(f.trivial)
  const line = (name, ms, goal) => console.log(`${name.padEnd(36)} ${ms.toFixed(1).padStart(8)} ms   ${goal}`)
  console.log(`interface in Chromium, median of ${runs} cold runs, stock of ${accounts} accounts`)
  line('trivial page /favicon.svg (baseline)', t, '')
  line('sign-in form shown', median(f.signin), `${(median(f.signin) / t).toFixed(1)}x (goal <= 5x)`)
  line('inventory first rows', median(f.rows), `${(median(f.rows) / t).toFixed(1)}x (goal <= 10x)`)
  line('longest main-thread task loading it', median(f.longest), '(goal <= 200 ms)')
  if (f.tab.length) line('tab switch (slower of there and back)', median(f.tab), '(goal <= 200 ms)')
  line('main-thread work per rendered row', median(f.perRow), '(goal <= 3 ms)')
} finally {
  service.stop()
}
