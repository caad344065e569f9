// Reports what a cold load of a route costs: every script and style sheet Chromium fetched,
// raw and gzip-compressed. Usage: node tests/e2e/measure-first-load.mjs [path] (default /login).
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { gzipSync } from 'node:zlib'
import { chromium } from 'playwright-core'

const root = resolve(import.meta.dirname, '../..')
const route = process.argv[2] ?? '/login'
const data = mkdtempSync(join(tmpdir(), 'qc-measure-'))
const service = spawn(join(root, 'build/bin/qingchuan-service'),
  ['--listen', '127.0.0.1:0', '--data', data, '--static', join(root, 'build/ui'), '--demo-password', 'Measure-1234'],
  { stdio: ['ignore', 'pipe', 'inherit'] })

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
  const page = await browser.newPage()
  const rows = []
  page.on('response', async (r) => {
    const type = r.request().resourceType()
    if (!['script', 'stylesheet', 'font'].includes(type)) return
    try {
      const body = await r.body()
      rows.push({ type, file: new URL(r.url()).pathname, raw: body.length, gzip: gzipSync(body, { level: 9 }).length })
    } catch {
      // a response without a body (redirect) counts for nothing
    }
  })
  await page.goto(base + route, { waitUntil: 'networkidle' })
  await page.waitForTimeout(500)
  await browser.close()

  const kib = (n) => (n / 1024).toFixed(1)
  const sum = (t, f) => rows.filter((r) => r.type === t).reduce((a, r) => a + r[f], 0)
  for (const r of rows.filter((r) => r.type !== 'font').sort((a, b) => b.gzip - a.gzip)) {
    console.log(`${r.type.padEnd(10)} ${kib(r.raw).padStart(8)} KiB  gzip ${kib(r.gzip).padStart(7)} KiB  ${r.file}`)
  }
  const js = sum('script', 'gzip')
  const css = sum('stylesheet', 'gzip')
  console.log(`\nroute ${route}: JS ${kib(js)} KiB + CSS ${kib(css)} KiB = ${kib(js + css)} KiB gzip ` +
    `(fonts: ${rows.filter((r) => r.type === 'font').length} files, ${kib(sum('font', 'raw'))} KiB, not counted)`)
} finally {
  service.kill('SIGTERM')
  rmSync(data, { recursive: true, force: true })
}
