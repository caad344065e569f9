import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { api, raisesAuthExpired, withIdempotencyKey, authExpired } from './client'
import { ApiError } from './errors'
import { forgetRecentNotices, setNoticeSink, type Notice } from './notice'

let notices: Notice[]
let expired: string[]
let stopExpired = () => {}

beforeEach(() => {
  notices = []
  expired = []
  setNoticeSink((n) => notices.push(n))
  forgetRecentNotices()
  stopExpired = authExpired.subscribe(({ path }) => expired.push(path))
})
afterEach(() => {
  stopExpired()
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

function answer(status: number, body: string | null, contentType = 'application/json') {
  const fetchMock = vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status, headers: { 'Content-Type': contentType } }))
  vi.stubGlobal('fetch', fetchMock)
  return fetchMock
}

async function failure(p: Promise<unknown>): Promise<ApiError> {
  try {
    await p
  } catch (e) {
    expect(e).toBeInstanceOf(ApiError)
    return e as ApiError
  }
  throw new Error('expected a failure')
}

const CONNECTION = { status: 0, code: 'CONNECTION_ERROR', message: '无法确认服务响应，请检查 API 服务与网络后重试', requestId: '' }

describe('error normalisation', () => {
  it.each([
    ['500 with code and Chinese message', 500, '{"code":"STOCK_LOCKED","message":"账号已锁定","requestId":"r-1"}', 'application/json',
      { status: 500, code: 'STOCK_LOCKED', message: '账号已锁定', requestId: 'r-1' }, '账号已锁定'],
    ['502 with an HTML page', 502, '<html>bad gateway</html>', 'text/html',
      { status: 502, code: 'HTTP_ERROR', message: '请求失败', requestId: '' }, '请求失败'],
    ['message without Chinese keeps its text but shows the generic notice', 400, '{"code":"BAD","message":"bad input"}', 'application/json',
      { status: 400, code: 'BAD', message: 'bad input', requestId: '' }, '请求失败，请稍后重试'],
    ['fields of the wrong type are ignored', 409, '{"code":7,"message":["x"],"requestId":false}', 'application/json',
      { status: 409, code: 'HTTP_ERROR', message: '请求失败', requestId: '' }, '请求失败'],
    ['2xx with an HTML body', 200, '<!doctype html><p>index</p>', 'text/html', CONNECTION, CONNECTION.message],
    ['2xx with a JSON string instead of an object', 200, '"ok"', 'application/json', CONNECTION, CONNECTION.message],
    ['2xx with JSON null', 200, 'null', 'application/json', CONNECTION, CONNECTION.message],
  ])('%s', async (_name, status, body, type, expected, shown) => {
    answer(status, body, type)
    const e = await failure(api.get('/things'))
    expect({ status: e.status, code: e.code, message: e.message, requestId: e.requestId }).toEqual(expected)
    expect(e.name).toBe('ApiError')
    expect(notices.map((n) => n.message)).toEqual([shown])
  })

  it('turns a network failure into a connection error', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => { throw new TypeError('Failed to fetch') }))
    const e = await failure(api.post('/things', { a: 1 }))
    expect(e).toMatchObject(CONNECTION)
  })

  it.each([
    ['by default after 15 s', undefined, 15_000],
    ['after the time a call asks for', 120_000, 120_000],
  ])('gives up %s as a connection error', async (_case, timeout, limit) => {
    vi.useFakeTimers()
    vi.stubGlobal('fetch', vi.fn((_u: string, init: RequestInit) => new Promise((_r, reject) => {
      init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
    })))
    const p = failure(api.post('/slow', {}, timeout === undefined ? {} : { timeout }))
    await vi.advanceTimersByTimeAsync(limit - 1)
    expect(notices).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(await p).toMatchObject(CONNECTION)
  })
})

describe('successful answers', () => {
  it('resolves 204 with nothing', async () => {
    answer(204, null)
    await expect(api.delete('/things/1')).resolves.toBeUndefined()
    expect(notices).toEqual([])
  })

  it('returns a non-JSON body untouched when asked for the body', async () => {
    answer(200, 'a,b\n1,2', 'text/csv')
    await expect(api.get('/export', { responseReturn: 'body' })).resolves.toBe('a,b\n1,2')
  })

  it('sends JSON with cookies, Accept, the client header and the query without empty values', async () => {
    const f = answer(200, '{"items":[],"total":0}')
    await api.post('/things', { name: '甲' }, withIdempotencyKey('k-1', { params: { page: 1, q: null, s: undefined, tag: ['a', 'b'] } }))
    const [url, init] = f.mock.calls[0]!
    expect(url).toBe('/api/v1/things?page=1&tag=a&tag=b')
    expect(init.credentials).toBe('include')
    expect(init.headers).toMatchObject({ Accept: 'application/json', 'Content-Type': 'application/json', 'Idempotency-Key': 'k-1', 'X-QC-Client': 'workbench' })
    expect(init.body).toBe('{"name":"甲"}')
  })

  it('leaves the options alone when no idempotency key is given', () => {
    const o = { ignoreToast: true }
    expect(withIdempotencyKey('', o)).toBe(o)
  })
})

describe('notice options', () => {
  it('ignoreToast silences the notice but still throws', async () => {
    answer(500, '{"message":"服务繁忙"}')
    await failure(api.get('/x', { ignoreToast: true }))
    expect(notices).toEqual([])
  })

  it('onResponseFailure sees the error first and can turn the notice off', async () => {
    answer(404, '{"code":"NOT_FOUND","message":"不存在"}')
    const seen: string[] = []
    await failure(api.get('/x', { onResponseFailure: (e) => { seen.push(e.code); return true } }))
    await failure(api.get('/y', { onResponseFailure: () => false }))
    expect(seen).toEqual(['NOT_FOUND'])
    expect(notices.map((n) => n.message)).toEqual(['不存在'])
  })
})

describe('session-expired event', () => {
  it.each([
    ['/accounts', {}, true],
    ['/auth/me', {}, true],
    ['/auth/me', { suppressAuthExpired: true }, false],
    ['/auth/tenant', {}, true],
    ['/auth/workspaces', {}, true],
    ['/auth/change-initial-credentials', {}, true],
    ['/auth/logout', {}, true],
    ['/auth/login', {}, false],
    ['/auth/password', {}, false],
    ['/auth/status', {}, false],
    ['/auth/me?x=1', {}, true],
    ['/authority/list', {}, true],
  ])('401 from %s %o raises it: %s', (path, options, raises) => {
    expect(raisesAuthExpired(path, 401, options)).toBe(raises)
  })

  it('is never raised for other statuses', () => {
    expect([400, 403, 419, 500].some((s) => raisesAuthExpired('/accounts', s))).toBe(false)
  })

  it('a 401 for a request sent with a token that a workspace switch replaced meanwhile raises nothing', async () => {
    const pending: Array<(r: Response) => void> = []
    vi.stubGlobal('fetch', vi.fn(() => new Promise<Response>((resolve) => pending.push(resolve))))
    const unauthorized = () => new Response('{"code":"UNAUTHORIZED","message":"登录已失效"}', { status: 401 })
    const ok = () => new Response('{}', { status: 200, headers: { 'Content-Type': 'application/json' } })

    // Answered while the switch is under way, and answered after it.
    const during = api.get('/notifications')
    const before = api.get('/agents/current')
    const sw = api.post('/auth/tenant', { tenantId: 't_yunfan' })
    pending[0]!(unauthorized())
    await failure(during)
    pending[2]!(ok())
    await sw
    pending[1]!(unauthorized())
    await failure(before)
    expect(expired).toEqual([])
    expect(notices).toEqual([])

    // A request started after the switch answered is judged as usual.
    const after = api.get('/accounts')
    pending[3]!(unauthorized())
    await failure(after)
    expect(expired).toEqual(['/accounts'])
  })

  it('a 401 from sign-in is an ordinary error with the service message', async () => {
    answer(401, '{"code":"BAD_CREDENTIALS","message":"账号或密码错误"}')
    await failure(api.get('/auth/login'))
    expect(expired).toEqual([])
    expect(notices.map((n) => n.message)).toEqual(['账号或密码错误'])
    answer(401, '{"code":"UNAUTHENTICATED","message":"登录已失效"}')
    await failure(api.get('/accounts'))
    expect(expired).toEqual(['/accounts'])
  })
})
