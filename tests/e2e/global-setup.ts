// Starts one local service per test worker, each on a fresh data directory, serving the built
// interface; a test file reaches its worker's service through baseUrl() of the harness.
import { spawn, type ChildProcess } from 'node:child_process'
import { randomBytes } from 'node:crypto'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import type { TestProject } from 'vitest/node'
import { e2eWorkers } from './workers'

declare module 'vitest' {
  export interface ProvidedContext {
    baseUrls: string[]
    demoPassword: string
  }
}

const root = resolve(import.meta.dirname, '../..')

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const binary = process.env.QC_SERVICE_BIN ?? join(root, 'build/bin/qingchuan-service')
  const ui = process.env.QC_UI_DIR ?? join(root, 'build/ui')
  if (!existsSync(binary)) throw new Error(`local service not built: ${binary} (run make build)`)
  if (!existsSync(join(ui, 'index.html'))) throw new Error(`interface not built: ${ui} (run npm run build)`)

  const demoPassword = `E2e-${randomBytes(6).toString('hex')}`
  const services = await Promise.all(
    Array.from({ length: e2eWorkers() }, (_, i) => startService(binary, ui, demoPassword, postgresDatabase(i))),
  )

  project.provide('baseUrls', services.map((s) => s.baseUrl))
  project.provide('demoPassword', demoPassword)

  return async () => {
    await Promise.all(services.map((s) => s.stop()))
  }
}

interface RunningService {
  baseUrl: string
  stop(): Promise<void>
}

/**
 * With QC_E2E_PG_DIR (a cluster of scripts/pg-test-cluster.sh), each worker's service keeps its data
 * in a PostgreSQL database of its own instead of the SQLite file.
 */
function postgresDatabase(worker: number): string | undefined {
  const dir = process.env.QC_E2E_PG_DIR
  if (!dir) return undefined
  const cluster = readFileSync(join(dir, 'address'), 'utf8').trim()
  const name = `qc_e2e_${worker}_${randomBytes(4).toString('hex')}`
  execFileSync('psql', [cluster, '-q', '-c', `CREATE DATABASE ${name}`])
  return cluster.replace('/postgres?', `/${name}?`)
}

async function startService(binary: string, ui: string, demoPassword: string, database?: string): Promise<RunningService> {
  const data = mkdtempSync(join(tmpdir(), 'qc-e2e-'))
  const args = ['--listen', '127.0.0.1:0', '--data', data, '--static', ui, '--demo-password', demoPassword, '--test-control']
  if (database) args.push('--database', database)
  const child: ChildProcess = spawn(binary, args, { stdio: ['ignore', 'pipe', 'pipe'] })
  let stderr = ''
  child.stderr!.on('data', (c: Buffer) => {
    stderr = (stderr + c.toString()).slice(-4000)
  })

  const baseUrl = await new Promise<string>((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`service did not start in 15 s\n${stderr}`)), 15_000)
    const lines = createInterface({ input: child.stdout! })
    lines.once('line', (line) => {
      clearTimeout(timer)
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(line.trim())
      if (m) ok(m[1]!)
      else fail(new Error(`unexpected first line from the service: ${line}`))
      // keep draining so the service never blocks on a full pipe
      child.stdout!.resume()
    })
    child.once('exit', (code) => {
      clearTimeout(timer)
      fail(new Error(`service exited with ${code}\n${stderr}`))
    })
  })

  return {
    baseUrl,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r))
        child.kill('SIGTERM')
        const t = setTimeout(() => child.kill('SIGKILL'), 3000)
        await exited
        clearTimeout(t)
      }
      rmSync(data, { recursive: true, force: true })
    },
  }
}
