// A cold load of one address of the built interface, traced: each request with its start and end
// (ms from navigation), the main-thread tasks over 50 ms, a Chromium trace for DevTools and a CPU
// profile beside it. QC_STEP=next (the next page) or a tab's name profiles that step on its own;
// QC_COUNT=<expression> prints what it evaluates to in the page afterwards (element counts, say);
// QC_LAYERS=1 prints the number of compositor layers.
// Usage: node scripts/trace-ui.mjs [path=/accounts?tab=manage] [out=build/trace.json] [accounts=3000]
import { readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { chromium } from 'playwright-core'
import { benchPassword, generateStock, root, signIn, startService } from './bench-lib.mjs'

const path = process.argv[2] ?? '/accounts?tab=manage'
const out = process.argv[3] ?? join(root, 'build/trace.json')
const accounts = Number(process.argv[4] ?? 3000)
const password = benchPassword()
// QC_UI: another build of the interface (an unminified one reads better in the profile)
const service = await startService({ data: generateStock(accounts, password), ui: process.env.QC_UI ?? join(root, 'build/ui'), password })

try {
  const { base } = service
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium' })
  const ctx = await browser.newContext({ viewport: { width: 1600, height: 1000 } })
  if (!path.startsWith('/login')) await ctx.addCookies(await signIn(base, 'merchant', password))
  const page = await ctx.newPage()
  const t0 = Date.now()
  const requests = []
  page.on('request', (r) => requests.push({ r, url: r.url().replace(base, ''), start: Date.now() - t0 }))
  page.on('requestfinished', (r) => {
    const e = requests.find((x) => x.r === r)
    if (e) e.end = Date.now() - t0
  })
  await browser.startTracing(page, { path: out, screenshots: false, categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink.user_timing'] })
  const cdp = await ctx.newCDPSession(page)
  await cdp.send('Profiler.enable')
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 })
  await cdp.send('Profiler.start')
  await page.goto(base + path, { waitUntil: 'commit' })
  const sel = path.startsWith('/login') ? 'input[placeholder=请输入登录账号]' : '[data-test=accounts-table] tr.qc-table__row'
  await page.locator(sel).first().waitFor({ state: 'visible' })
  const shown = Date.now() - t0
  await page.waitForLoadState('networkidle')
  await browser.stopTracing()
  const { profile } = await cdp.send('Profiler.stop')
  writeFileSync(out.replace(/\.json$/, '.cpuprofile'), JSON.stringify(profile))
  if (process.env.QC_STEP) {
    // One step after the load, profiled on its own: 'next' (the next page) or a tab's name.
    await page.waitForTimeout(500)
    await browser.startTracing(page, { path: out.replace(/\.json$/, '.step.json'), categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] })
    await cdp.send('Profiler.start')
    const t = Date.now()
    if (process.env.QC_STEP === 'next') {
      const first = await page.locator(sel).first().textContent()
      await page.locator('[aria-label=下一页]').click()
      await page.waitForFunction(([s, f]) => document.querySelector(s)?.textContent !== f, [sel, first])
    } else {
      await page.getByRole('tab', { name: process.env.QC_STEP, exact: true }).click()
      await page.waitForFunction((n) => document.querySelector('.el-tabs__item.is-active')?.textContent?.trim() === n, process.env.QC_STEP)
      await page.locator(sel).first().waitFor({ state: 'visible' })
    }
    console.log(`step ${process.env.QC_STEP}: ${Date.now() - t} ms`)
    await page.waitForTimeout(300)
    await browser.stopTracing()
    const { profile: stepProfile } = await cdp.send('Profiler.stop')
    writeFileSync(out.replace(/\.json$/, '.step.cpuprofile'), JSON.stringify(stepProfile))
  }
  if (process.env.QC_COUNT) console.log(await page.evaluate(process.env.QC_COUNT))
  if (process.env.QC_LAYERS) {
    // the compositor's layers once the screen is still: each costs paint, layerizing and commit
    let layers = []
    cdp.on('LayerTree.layerTreeDidChange', (e) => (layers = e.layers ?? layers))
    await cdp.send('LayerTree.enable')
    await page.mouse.move(5, 5)
    await page.waitForTimeout(500)
    console.log(`compositor layers: ${layers.length}`)
  }
  for (const e of requests) console.log(`${String(e.start).padStart(5)} ${String(e.end ?? '-').padStart(5)}  ${e.url.slice(0, 110)}`)
  console.log(`shown at ${shown} ms; ${requests.length} requests`)
  const trace = JSON.parse(readFileSync(out, 'utf8'))
  const events = trace.traceEvents ?? trace
  const nav = events.find((e) => e.name === 'navigationStart')?.ts ?? events.find((e) => e.name === 'TracingStartedInBrowser')?.ts
  const tasks = events.filter((e) => e.name === 'RunTask' && e.dur > 50000)
  for (const t of tasks) console.log(`task at ${((t.ts - nav) / 1000).toFixed(0)} ms: ${(t.dur / 1000).toFixed(1)} ms`)
  await browser.close()
} finally {
  service.stop()
}
