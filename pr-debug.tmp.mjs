import { chromium } from 'playwright-core'
import { CompactEncrypt, importJWK } from 'jose'
const base = process.argv[2]
const keys = await (await fetch(`${base}/api/v1/common/jwe/public_keys`)).json()
const jwk = keys.keys[0]
const key = await importJWK({ kty: jwk.kty, n: jwk.n, e: jwk.e }, 'RSA-OAEP-256')
const body = JSON.stringify({ username: 'merchant', password: 'Demo-pass-2026', rememberAccount: false, client: 'web' })
const token = await new CompactEncrypt(new TextEncoder().encode(body)).setProtectedHeader({ alg: 'RSA-OAEP-256', enc: 'A256GCM', kid: jwk.kid, iat: Math.floor(Date.now()/1000), jti: Math.random().toString(16).slice(2) + 'abcdef0123' }).encrypt(key)
const r = await fetch(`${base}/api/v1/auth/login`, { method: 'POST', headers: { 'Content-Type': 'application/jose', 'X-QC-Client': 'workbench' }, body: token })
const cookie = r.headers.get('set-cookie')
console.log('login', r.status)
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium' })
const ctx = await browser.newContext()
const [name, value] = cookie.split(';')[0].split('=')
await ctx.addCookies([{ name, value, url: base }])
const page = await ctx.newPage()
page.on('console', (m) => console.log('console', m.type(), m.text()))
page.on('pageerror', (e) => console.log('pageerror', e.message))
await page.goto(`${base}${process.argv[3] ?? '/auto-pricing'}`)
await page.waitForTimeout(4000)
console.log((await page.locator('body').innerText()).slice(0, 3000))
await page.screenshot({ path: '/tmp/pr-shot.png', fullPage: false })
await browser.close()
