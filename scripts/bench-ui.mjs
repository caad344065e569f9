// Figures of the built interface in Chromium, each cold in a fresh browser context and set beside the
// same service's trivial page (a small static file) in the same run: the sign-in form shown, the
// inventory's first rows, the longest main-thread task while it loads, switching the screen's tabs
// and the main-thread work per rendered row. Prints each figure, its ratio and its goal.
// Usage: node scripts/bench-ui.mjs [runs=5] [accounts=3000]
import { spawn, spawnSync } from 'node:child_process'
import { randomBytes } from 'node:crypto'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { CompactEncrypt, importJWK } from 'jose'
import { chromium } from 'playwright-core'

const root = resolve(import.meta.dirname, '..')
const runs = Number(process.argv[2] ?? 5)
const accounts = Number(process.argv[3] ?? 3000)
const bin = join(root, 'build/bin/qingchuan-service')
const password = 'Bench-' + randomBytes(6).toString('hex')
const data = mkdtempSync(join(tmpdir(), 'qc-bench-ui-'))
const gen = spawnSync(bin, ['--data', data, '--demo-password', password, '--tenant', 't_xinghe', '--generate-accounts', String(accounts)])
if (gen.status !== 0) throw new Error(`stock not written: ${gen.stderr}`)
const service = spawn(bin, ['--listen', '127.0.0.1:0', '--data', data, '--static', join(root, 'build/ui'), '--demo-password', password],
  { stdio: ['ignore', 'pipe', 'inherit'] })

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)]

async function signIn(base, username) {
  const keys = await (await fetch(`${base}/api/v1/common/jwe/public_keys`)).json()
  const jwk = keys.keys[0]
  const key = await importJWK({ kty: jwk.kty, n: jwk.n, e: jwk.e }, 'RSA-OAEP-256')
  const body = JSON.stringify({ username, password, rememberAccount: false, client: 'web' })
  const token = await new CompactEncrypt(new TextEncoder().encode(body))
    .setProtectedHeader({ alg: 'RSA-OAEP-256', enc: 'A256GCM', kid: jwk.kid, iat: Math.floor(Date.now() / 1000), jti: randomBytes(16).toString('hex') })
    .encrypt(key)
  const res = await fetch(`${base}/api/v1/auth/login`, { method: 'POST', headers: { 'Content-Type': 'application/jose' }, body: token })
  if (!res.ok) throw new Error(`sign-in answered ${res.status}`)
  return res.headers.getSetCookie().map((line) => {
    const pair = line.split(';')[0]
    const eq = pair.indexOf('=')
    return { name: pair.slice(0, eq).trim(), value: pair.slice(eq + 1).trim(), url: base }
  })
}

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
  const base = await new Promise((ok, fail) => {
    createInterface({ input: service.stdout }).once('line', (l) => {
      const m = /listening on (\S+)/.exec(l)
      if (m) ok(m[1])
      else fail(new Error(l))
      service.stdout.resume()
    })
    service.once('exit', (c) => fail(new Error(`service exited ${c}`)))
  })
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium' })
  const cookies = await signIn(base, 'merchant')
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
      // Tabs: to the recovery tab and back, each until its rows are shown.
      const tabs = []
      for (const name of ['回收管理', '账号管理']) {
        const tab = page.getByRole('tab', { name, exact: true })
        if (!(await tab.count())) continue
        const t = performance.now()
        await tab.click()
        await page.waitForFunction((n) => document.querySelector('.el-tabs__item.is-active')?.textContent?.trim() === n, name)
        await page.locator(rowSel).first().waitFor({ state: 'visible' })
        tabs.push(performance.now() - t)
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
  service.kill('SIGTERM')
  rmSync(data, { recursive: true, force: true })
}
