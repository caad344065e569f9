// What the browser benches share: the service on a generated stock with its own static files, and a
// sealed sign-in that gives the cookies for a browser context.
import { spawn, spawnSync } from 'node:child_process'
import { randomBytes } from 'node:crypto'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { CompactEncrypt, importJWK } from 'jose'

export const root = resolve(import.meta.dirname, '..')
const bin = join(root, 'build/bin/qingchuan-service')

/** A stock of `accounts` generated into a fresh data folder (or `data`, when given and already filled). */
export function generateStock(accounts, password, data = mkdtempSync(join(tmpdir(), 'qc-bench-ui-'))) {
  const gen = spawnSync(bin, ['--data', data, '--demo-password', password, '--tenant', 't_xinghe', '--generate-accounts', String(accounts)])
  if (gen.status !== 0) throw new Error(`stock not written: ${gen.stderr}`)
  return data
}

/** The service on port 0 over `data`, serving `ui`; resolves to its address and a stop function. */
export async function startService({ data, ui = join(root, 'build/ui'), password, keepData = false }) {
  const service = spawn(bin, ['--listen', '127.0.0.1:0', '--data', data, '--static', ui, '--demo-password', password], {
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  const stop = () => {
    service.kill('SIGTERM')
    if (!keepData) rmSync(data, { recursive: true, force: true })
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
    return { base, stop }
  } catch (e) {
    stop()
    throw e
  }
}

/** A real sealed sign-in; the session cookies for a browser context. */
export async function signIn(base, username, password) {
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

export const benchPassword = () => 'Bench-' + randomBytes(6).toString('hex')
