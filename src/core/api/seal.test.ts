import { createDecipheriv, generateKeyPairSync, privateDecrypt, constants, type KeyObject } from 'node:crypto'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { api } from './client'
import { forgetRecentNotices, setNoticeSink } from './notice'
import { checkKeySet, sealWithKey, SEAL_ERRORS, type SealKey } from './seal'

let privateKey: KeyObject
let key: SealKey
let jwk: Record<string, unknown>

beforeAll(() => {
  const pair = generateKeyPairSync('rsa', { modulusLength: 2048 })
  privateKey = pair.privateKey
  const pub = pair.publicKey.export({ format: 'jwk' }) as { n: string; e: string }
  jwk = { kty: 'RSA', alg: 'RSA-OAEP-256', use: 'enc', kid: 'k-2026', n: pub.n, e: pub.e }
  key = checkKeySet({ keys: [jwk] })
})
afterEach(() => vi.unstubAllGlobals())

const b64 = (s: string) => Buffer.from(s, 'base64url')

/** An independent decoder: Node's own RSA-OAEP and AES-GCM. */
function open(token: string): { headerText: string; body: unknown } {
  const parts = token.split('.')
  expect(parts).toHaveLength(5)
  expect(parts.every((p) => /^[A-Za-z0-9_-]*$/.test(p))).toBe(true)
  const [h, ek, iv, ct, tag] = parts as [string, string, string, string, string]
  const cek = privateDecrypt({ key: privateKey, padding: constants.RSA_PKCS1_OAEP_PADDING, oaepHash: 'sha256' }, b64(ek))
  expect(cek).toHaveLength(32)
  expect(b64(iv)).toHaveLength(12)
  expect(b64(tag)).toHaveLength(16)
  const d = createDecipheriv('aes-256-gcm', cek, b64(iv))
  d.setAAD(Buffer.from(h, 'ascii'))
  d.setAuthTag(b64(tag))
  const plain = Buffer.concat([d.update(b64(ct)), d.final()]).toString('utf8')
  return { headerText: b64(h).toString('utf8'), body: JSON.parse(plain) }
}

const body = { username: 'merchant', password: '密码 pass 🔑', rememberAccount: true }

describe('sealing', () => {
  it.each([
    ['Web Crypto', {}],
    ['the software fallback', { subtle: null }],
  ])('a token from %s opens with an independent decoder', async (_name, env) => {
    const now = 1_797_000_000_123
    const token = await sealWithKey(body, key, { ...env, now: () => now })
    const { headerText, body: opened } = open(token)
    expect(opened).toEqual(body)
    expect(Object.keys(JSON.parse(headerText))).toEqual(['alg', 'enc', 'kid', 'iat', 'jti'])
    expect(JSON.parse(headerText)).toMatchObject({ alg: 'RSA-OAEP-256', enc: 'A256GCM', kid: 'k-2026', iat: 1_797_000_000 })
    expect(JSON.parse(headerText).jti).toMatch(/^[0-9a-f]{32}$/)
  })

  it('uses fresh randomness for every token', async () => {
    const a = (await sealWithKey(body, key)).split('.')
    const b = (await sealWithKey(body, key)).split('.')
    expect(a[2]).not.toBe(b[2])
    expect(JSON.parse(b64(a[0]!).toString()).jti).not.toBe(JSON.parse(b64(b[0]!).toString()).jti)
  })

  it('rejects a tampered header (it is authenticated)', async () => {
    const parts = (await sealWithKey(body, key)).split('.')
    const forged = Buffer.from(b64(parts[0]!).toString().replace('k-2026', 'k-2027')).toString('base64url')
    expect(() => open([forged, ...parts.slice(1)].join('.'))).toThrow()
  })

  it.each([
    ['a body that cannot be serialised', { a: 1n }, {}, SEAL_ERRORS.serialize],
    ['a cyclic body', (() => { const o: Record<string, unknown> = {}; o.self = o; return o })(), {}, SEAL_ERRORS.serialize],
    ['undefined as the body', undefined, {}, SEAL_ERRORS.serialize],
    ['no secure random source', body, { random: null }, SEAL_ERRORS.noRandom],
    ['no random source and no Web Crypto', body, { random: null, subtle: null }, SEAL_ERRORS.noRandom],
  ])('fails for %s', async (_name, value, env, message) => {
    await expect(sealWithKey(value, key, env)).rejects.toThrow(message)
  })

  it('reports a key the software path cannot use as an encryption failure', async () => {
    await expect(sealWithKey(body, { ...key, n: 'AQAB' }, { subtle: null })).rejects.toThrow(SEAL_ERRORS.encrypt)
  })
})

describe('public key set', () => {
  const good = () => ({ ...jwk })
  it.each([
    ['not an object', 'keys', SEAL_ERRORS.keySetInvalid],
    ['null', null, SEAL_ERRORS.keySetInvalid],
    ['an array', [good()], SEAL_ERRORS.keySetInvalid],
    ['an object without keys', { key: good() }, SEAL_ERRORS.keySetInvalid],
    ['keys not an array', { keys: good() }, SEAL_ERRORS.keyCount],
    ['no key', { keys: [] }, SEAL_ERRORS.keyCount],
    ['two keys', { keys: [good(), good()] }, SEAL_ERRORS.keyCount],
    ['a key that is not an object', { keys: ['k'] }, SEAL_ERRORS.keyCount],
    ['alg RSA-OAEP', { keys: [{ ...good(), alg: 'RSA-OAEP' }] }, SEAL_ERRORS.keyField],
    ['kty EC', { keys: [{ ...good(), kty: 'EC' }] }, SEAL_ERRORS.keyField],
    ['use sig', { keys: [{ ...good(), use: 'sig' }] }, SEAL_ERRORS.keyField],
    ['empty kid', { keys: [{ ...good(), kid: '' }] }, SEAL_ERRORS.keyField],
    ['numeric e', { keys: [{ ...good(), e: 65537 }] }, SEAL_ERRORS.keyField],
    ['missing n', { keys: [{ ...good(), n: undefined }] }, SEAL_ERRORS.keyField],
  ])('rejects %s', (_name, data, message) => {
    expect(() => checkKeySet(data)).toThrow(message)
  })

  it('fetches the key afresh for every sealed request and posts nothing when it is wrong', async () => {
    setNoticeSink(() => {})
    forgetRecentNotices()
    const keySets = [{ keys: [jwk] }, { keys: [jwk, jwk] }]
    const calls: { url: string; init: RequestInit }[] = []
    vi.stubGlobal('fetch', vi.fn(async (url: string, init: RequestInit) => {
      calls.push({ url, init })
      if (url.endsWith('/common/jwe/public_keys')) return Response.json(keySets.shift())
      return Response.json({ ok: true })
    }))
    await expect(api.postSealed('/auth/login', body)).resolves.toEqual({ ok: true })
    await expect(api.postSealed('/auth/login', body)).rejects.toThrow(SEAL_ERRORS.keyCount)
    expect(calls.map((c) => `${c.init.method} ${c.url}`)).toEqual([
      'GET /api/v1/common/jwe/public_keys',
      'POST /api/v1/auth/login',
      'GET /api/v1/common/jwe/public_keys',
    ])
    const sealed = calls[1]!.init
    expect((sealed.headers as Record<string, string>)['Content-Type']).toBe('application/jose')
    expect(open(sealed.body as string).body).toEqual(body)
  })
})
