import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import { acceptedItems, phonePageAddress, phoneSession, type PageLocation, type PhoneItem, type PhoneUpload } from './phone'

const loc = (origin: string): PageLocation => {
  const u = new URL(origin)
  return { protocol: u.protocol, hostname: u.hostname, host: u.host, port: u.port, origin: u.origin }
}
const upload = (over: Partial<PhoneUpload> = {}): PhoneUpload => ({ id: 'pu1', token: 'TOK', lanHosts: [], ...over })

describe('the address the phone opens', () => {
  it.each([
    ['https://qc.example.com', upload(), 'https://qc.example.com/m/upload/TOK', false],
    ['http://192.168.1.5:16580', upload({ lanHosts: ['10.0.0.2'] }), 'http://192.168.1.5:16580/m/upload/TOK', false],
    ['http://localhost:16580', upload({ lanHosts: ['192.168.1.5', '10.0.0.2'] }), 'http://192.168.1.5:16580/m/upload/TOK', false],
    ['http://127.0.0.1:8080', upload({ lanHosts: ['fe80::1'] }), 'http://[fe80::1]:8080/m/upload/TOK', false],
    ['http://localhost:16580', upload(), 'http://localhost:16580/m/upload/TOK', true],
    ['http://[::1]:16580', upload({ publicUrl: 'https://qc.example.com/' }), 'https://qc.example.com/m/upload/TOK', false],
  ])('%s', (origin, u, url, warns) => {
    const a = phonePageAddress(loc(origin), u)
    expect(a.url).toBe(url)
    expect(Boolean(a.warning)).toBe(warns)
  })

  it('warns with the host on loopback without LAN hosts', () => {
    expect(phonePageAddress(loc('http://localhost:16580'), upload()).warning).toBe(
      '当前用 localhost:16580 打开，手机扫码打不开；请用电脑的局域网 IP 或正式域名打开工作台再扫码',
    )
  })

  it('inside the desktop host uses the public web address, else warns', () => {
    const host: PageLocation = { protocol: 'qingchuan:', hostname: 'app', host: 'app', port: '', origin: 'qingchuan://app' }
    expect(phonePageAddress(host, upload({ publicUrl: 'https://qc.example.com' }))).toEqual({
      url: 'https://qc.example.com/m/upload/TOK',
    })
    expect(phonePageAddress(host, upload({ lanHosts: ['192.168.1.5'] })).warning).toBeTruthy()
  })
})

it('the desktop ignores received items of another type or target', () => {
  const items: PhoneItem[] = [
    { purpose: 'game', data: 'a', mimeType: 'image/png' },
    { purpose: 'game', data: 'b', mimeType: 'image/svg+xml' },
    { purpose: 'sale_receipt', data: 'c', mimeType: 'image/jpeg' },
    { purpose: 'cover', data: 'd', mimeType: 'image/webp' },
    { purpose: 'cover', data: '', mimeType: 'image/webp' },
  ]
  expect(acceptedItems(items).map((i) => i.data)).toEqual(['a', 'd'])
})

describe('the polling session', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  const item = (d: string): PhoneItem => ({ purpose: 'game', data: d, mimeType: 'image/png' })

  function setup() {
    const removed: string[] = []
    const afters: number[] = []
    const received: PhoneItem[][] = []
    let created = 0
    let next: () => Promise<{ received: number; items: PhoneItem[] }> = async () => ({ received: 0, items: [] })
    const session = phoneSession({
      create: async () => upload({ id: `pu${++created}` }),
      poll: (_id, after) => {
        afters.push(after)
        return next()
      },
      remove: async (id) => removed.push(id),
      onItems: (items) => received.push(items),
    })
    return { session, removed, afters, received, setNext: (f: typeof next) => (next = f) }
  }

  it('polls every 1.5 s with the count taken so far, never overlapping', async () => {
    const s = setup()
    await s.session.open()
    let release!: () => void
    s.setNext(() => new Promise((r) => (release = () => r({ received: 2, items: [item('a'), item('b')] }))))
    await vi.advanceTimersByTimeAsync(1500)
    await vi.advanceTimersByTimeAsync(4500) // still running: no further polls
    expect(s.afters).toEqual([0])
    release()
    await vi.advanceTimersByTimeAsync(0)
    expect(s.session.state.received).toBe(2)
    s.setNext(async () => ({ received: 2, items: [] }))
    await vi.advanceTimersByTimeAsync(1500)
    expect(s.afters).toEqual([0, 2])
    expect(s.received).toEqual([[item('a'), item('b')]])
  })

  it('a lost answer is asked for again from the same count', async () => {
    const s = setup()
    await s.session.open()
    s.setNext(async () => {
      throw new ApiError(0, 'CONNECTION_ERROR', 'lost')
    })
    await vi.advanceTimersByTimeAsync(1500)
    s.setNext(async () => ({ received: 1, items: [item('a')] }))
    await vi.advanceTimersByTimeAsync(1500)
    expect(s.afters).toEqual([0, 0])
    expect(s.session.state.expired).toBe(false)
    expect(s.received).toEqual([[item('a')]])
  })

  it('404 marks it expired and stops polling; refresh starts a new count', async () => {
    const s = setup()
    await s.session.open()
    s.setNext(async () => ({ received: 3, items: [item('a'), item('b'), item('c')] }))
    await vi.advanceTimersByTimeAsync(1500)
    s.setNext(async () => {
      throw new ApiError(404, 'NOT_FOUND', 'gone')
    })
    await vi.advanceTimersByTimeAsync(1500)
    expect(s.session.state.expired).toBe(true)
    await vi.advanceTimersByTimeAsync(6000)
    expect(s.afters).toEqual([0, 3])
    await s.session.refresh()
    expect(s.session.state).toMatchObject({ expired: false, received: 0, upload: { id: 'pu2' } })
    s.setNext(async () => ({ received: 0, items: [] }))
    await vi.advanceTimersByTimeAsync(1500)
    expect(s.afters).toEqual([0, 3, 0])
  })

  it('closing stops polling and deletes the upload', async () => {
    const s = setup()
    await s.session.open()
    s.session.close()
    await vi.advanceTimersByTimeAsync(6000)
    expect(s.afters).toEqual([])
    expect(s.removed).toEqual(['pu1'])
  })

  it('a failed creation reports false', async () => {
    const session = phoneSession({
      create: async () => {
        throw new ApiError(403, 'FORBIDDEN', 'no')
      },
      poll: async () => ({ received: 0, items: [] }),
      remove: async () => undefined,
      onItems: () => undefined,
    })
    await expect(session.open()).resolves.toBe(false)
  })
})
