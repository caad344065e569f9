// Sealed request bodies: compact JWE, RSA-OAEP-256 key wrapping and A256GCM content encryption.

export const PUBLIC_KEYS_PATH = '/common/jwe/public_keys'

export const SEAL_ERRORS = {
  keySetInvalid: 'JWE 公钥响应无效',
  keyCount: 'JWE 公钥集合必须包含且仅包含一把公钥',
  keyField: 'JWE 公钥字段无效',
  serialize: 'JWE 请求数据无法序列化',
  noRandom: '当前浏览器不支持安全随机数，无法加密登录信息',
  encrypt: '登录信息加密失败',
} as const

export interface SealKey {
  alg: 'RSA-OAEP-256'
  kid: string
  n: string
  e: string
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v)
const nonEmpty = (v: unknown): v is string => typeof v === 'string' && v.length > 0

/** Checks the published key set; it must hold exactly one RSA encryption key for RSA-OAEP-256. */
export function checkKeySet(data: unknown): SealKey {
  if (!isObject(data) || !('keys' in data)) throw new Error(SEAL_ERRORS.keySetInvalid)
  const keys = data.keys
  if (!Array.isArray(keys) || keys.length !== 1 || !isObject(keys[0])) throw new Error(SEAL_ERRORS.keyCount)
  const k = keys[0]
  if (k.alg !== 'RSA-OAEP-256' || k.kty !== 'RSA' || k.use !== 'enc' || !nonEmpty(k.kid) || !nonEmpty(k.n) || !nonEmpty(k.e)) {
    throw new Error(SEAL_ERRORS.keyField)
  }
  return { alg: 'RSA-OAEP-256', kid: k.kid, n: k.n, e: k.e }
}

export function base64url(bytes: Uint8Array): string {
  let bin = ''
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

export function fromBase64url(text: string): Uint8Array {
  const b64 = text.replace(/-/g, '+').replace(/_/g, '/')
  const bin = atob(b64 + '='.repeat((4 - (b64.length % 4)) % 4))
  return Uint8Array.from(bin, (c) => c.charCodeAt(0))
}

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')

/** The protected header, members in the order the service expects. */
export function protectedHeader(key: SealKey, nowMs: number, jtiBytes: Uint8Array): string {
  return JSON.stringify({
    alg: key.alg,
    enc: 'A256GCM',
    kid: key.kid,
    iat: Math.floor(nowMs / 1000),
    jti: hex(jtiBytes),
  })
}

export interface SealEnvironment {
  /** Web Crypto's subtle interface; absent outside secure contexts. */
  subtle?: SubtleCrypto | null
  /** Secure random bytes; absent when the platform has no secure source. */
  random?: ((n: number) => Uint8Array) | null
  now?: () => number
}

function platformEnvironment(): Required<SealEnvironment> {
  const c = globalThis.crypto as Crypto | undefined
  return {
    subtle: c?.subtle ?? null,
    random:
      c && typeof c.getRandomValues === 'function'
        ? (n: number) => c.getRandomValues(new Uint8Array(n))
        : null,
    now: () => Date.now(),
  }
}

interface Parts {
  encryptedKey: Uint8Array
  ciphertext: Uint8Array
  tag: Uint8Array
}

async function encryptWithWebCrypto(
  subtle: SubtleCrypto,
  key: SealKey,
  cek: Uint8Array,
  iv: Uint8Array,
  plaintext: Uint8Array,
  aad: Uint8Array,
): Promise<Parts> {
  const rsa = await subtle.importKey(
    'jwk',
    { kty: 'RSA', n: key.n, e: key.e, alg: 'RSA-OAEP-256', ext: true },
    { name: 'RSA-OAEP', hash: 'SHA-256' },
    false,
    ['encrypt'],
  )
  const encryptedKey = new Uint8Array(await subtle.encrypt({ name: 'RSA-OAEP' }, rsa, cek as BufferSource))
  const aes = await subtle.importKey('raw', cek as BufferSource, { name: 'AES-GCM' }, false, ['encrypt'])
  const sealed = new Uint8Array(
    await subtle.encrypt(
      { name: 'AES-GCM', iv: iv as BufferSource, additionalData: aad as BufferSource, tagLength: 128 },
      aes,
      plaintext as BufferSource,
    ),
  )
  return { encryptedKey, ciphertext: sealed.slice(0, sealed.length - 16), tag: sealed.slice(sealed.length - 16) }
}

async function encryptWithSoftware(
  key: SealKey,
  cek: Uint8Array,
  iv: Uint8Array,
  plaintext: Uint8Array,
  aad: Uint8Array,
  oaepSeed: Uint8Array,
): Promise<Parts> {
  // Loaded only here, so the library costs nothing where Web Crypto exists.
  const forge = (await import('node-forge')).default
  const bin = (b: Uint8Array) => {
    let s = ''
    for (const x of b) s += String.fromCharCode(x)
    return s
  }
  const unbin = (s: string) => Uint8Array.from(s, (c) => c.charCodeAt(0))
  const pub = forge.pki.setRsaPublicKey(
    new forge.jsbn.BigInteger(hex(fromBase64url(key.n)), 16),
    new forge.jsbn.BigInteger(hex(fromBase64url(key.e)), 16),
  )
  // The OAEP seed comes from the platform's secure source, never from the library's own generator.
  const encryptedKey = pub.encrypt(bin(cek), 'RSA-OAEP', {
    md: forge.md.sha256.create(),
    mgf1: { md: forge.md.sha256.create() },
    seed: bin(oaepSeed),
  } as Parameters<typeof pub.encrypt>[2])
  const cipher = forge.cipher.createCipher('AES-GCM', forge.util.createBuffer(bin(cek)))
  cipher.start({ iv: forge.util.createBuffer(bin(iv)), additionalData: bin(aad), tagLength: 128 })
  cipher.update(forge.util.createBuffer(bin(plaintext)))
  if (!cipher.finish()) throw new Error('AES-GCM failed')
  return {
    encryptedKey: unbin(encryptedKey),
    ciphertext: unbin(cipher.output.getBytes()),
    tag: unbin(cipher.mode.tag.getBytes()),
  }
}

/** Seals a JSON body to the given key as a compact JWE token. Failures are ordinary errors with a user message. */
export async function sealWithKey(body: unknown, key: SealKey, env: SealEnvironment = {}): Promise<string> {
  const platform = platformEnvironment()
  const subtle = env.subtle === undefined ? platform.subtle : env.subtle
  const random = env.random === undefined ? platform.random : env.random
  const now = env.now ?? platform.now

  let json: string | undefined
  try {
    json = JSON.stringify(body)
  } catch {
    json = undefined
  }
  if (typeof json !== 'string') throw new Error(SEAL_ERRORS.serialize)
  if (!random) throw new Error(SEAL_ERRORS.noRandom)

  const header = base64url(new TextEncoder().encode(protectedHeader(key, now(), random(16))))
  const aad = new TextEncoder().encode(header)
  const plaintext = new TextEncoder().encode(json)
  const cek = random(32)
  const iv = random(12)

  let parts: Parts
  try {
    parts = subtle
      ? await encryptWithWebCrypto(subtle, key, cek, iv, plaintext, aad)
      : await encryptWithSoftware(key, cek, iv, plaintext, aad, random(32))
  } catch {
    throw new Error(SEAL_ERRORS.encrypt)
  }
  return [header, base64url(parts.encryptedKey), base64url(iv), base64url(parts.ciphertext), base64url(parts.tag)].join('.')
}
