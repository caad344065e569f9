// Reports what a cold load of a route costs: every script, style sheet and font Chromium fetched,
// raw and gzip-compressed, and for each script what it holds (the build's chunk report).
// Usage: node tests/e2e/measure-first-load.mjs [path] (default /login).
import { existsSync, mkdtempSync, readFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { gzipSync } from 'node:zlib'
import { chromium } from 'playwright-core'
import { root, startService } from '../../scripts/bench-lib.mjs'

const route = process.argv[2] ?? '/login'
const service = await startService({ data: mkdtempSync(join(tmpdir(), 'qc-measure-')), password: 'Measure-1234' })

try {
  const { base } = service
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium' })
  const page = await browser.newPage()
  const rows = []
  const reading = []
  page.on('response', (r) => {
    const type = r.request().resourceType()
    if (!['script', 'stylesheet', 'font'].includes(type)) return
    reading.push(
      r.body().then(
        (body) => rows.push({ type, file: new URL(r.url()).pathname, raw: body.length, gzip: gzipSync(body, { level: 9 }).length }),
        () => undefined, // a response without a body (redirect) counts for nothing
      ),
    )
  })
  await page.goto(base + route, { waitUntil: 'networkidle' })
  await page.waitForTimeout(500)
  // Every body is read before the browser goes.
  await Promise.all(reading)
  await browser.close()

  const kib = (n) => (n / 1024).toFixed(1)
  const sum = (t, f) => rows.filter((r) => r.type === t).reduce((a, r) => a + r[f], 0)
  const reportFile = join(root, 'build/ui-chunks.json')
  const chunks = existsSync(reportFile) ? JSON.parse(readFileSync(reportFile, 'utf8')) : {}
  // What a chunk holds, largest first (sizes before minification, so only their order tells).
  const contents = (file) => {
    const parts = Object.entries(chunks[file.replace(/^\//, '')] ?? {}).filter(([, n]) => n > 0)
    parts.sort((a, b) => b[1] - a[1])
    return parts.map(([name]) => name)
  }
  for (const r of [...rows].sort((a, b) => a.type.localeCompare(b.type) || b.gzip - a.gzip)) {
    console.log(`${r.type.padEnd(10)} ${kib(r.raw).padStart(8)} KiB  gzip ${kib(r.gzip).padStart(7)} KiB  ${r.file}`)
    const held = r.type === 'script' ? contents(r.file) : []
    if (held.length) console.log(`${''.padEnd(37)}${held.slice(0, 12).join(', ')}${held.length > 12 ? `, … ${held.length - 12} more` : ''}`)
  }
  const js = sum('script', 'gzip')
  const css = sum('stylesheet', 'gzip')
  const fonts = rows.filter((r) => r.type === 'font')
  console.log(`\nroute ${route}: JS ${kib(js)} KiB + CSS ${kib(css)} KiB = ${kib(js + css)} KiB gzip; ` +
    `fonts ${fonts.length} files, ${kib(sum('font', 'raw'))} KiB`)
} finally {
  service.stop()
}
