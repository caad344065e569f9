import { beforeEach, describe, expect, it, vi } from 'vitest'

const calls: string[] = []
let nextId = 0
vi.mock('../screenshots-api', () => ({
  addScreenshotApi: vi.fn(async (_a: string, img: { purpose: string; data: string }) => {
    calls.push(`add ${img.purpose} ${img.data}`)
    return { id: `new${++nextId}` }
  }),
  deleteScreenshotApi: vi.fn(async (_a: string, id: string) => calls.push(`delete ${id}`)),
  orderScreenshotsApi: vi.fn(async (_a: string, ids: string[]) => calls.push(`order ${ids.join(',')}`)),
  getScreenshotApi: vi.fn(async () => ({ data: 'AA==', mimeType: 'image/png' })),
}))

const { accountScreenshots } = await import('./account-ops')

const records = [
  { id: 'd1', purpose: 'product_detail' },
  { id: 'c', purpose: 'cover' },
  { id: 'r', purpose: 'sale_receipt' },
  { id: 'd2', purpose: 'product_detail' },
]

function setup() {
  let reloads = 0
  const s = accountScreenshots({ accountId: () => 'acc', records: () => records, reload: () => void reloads++ })
  return { s, reloads: () => reloads }
}
const img = (id: string, purpose: string) => ({ id, purpose, src: '' })
const png = { data: 'P', mimeType: 'image/png' }

beforeEach(() => {
  calls.length = 0
  nextId = 0
})

describe('slot operations on a saved account', () => {
  it('replacing in a multi-image slot puts the new id in the old place of the full list', async () => {
    const { s, reloads } = setup()
    await s.ops.replace(img('d1', 'product_detail'), png)
    expect(calls).toEqual(['add product_detail P', 'delete d1', 'order new1,c,r,d2'])
    expect(reloads()).toBe(1)
  })

  it('replacing a single-image purpose only uploads; the service keeps one', async () => {
    const { s } = setup()
    await s.ops.replace(img('c', 'cover'), png)
    expect(calls).toEqual(['add cover P'])
  })

  it('前移 swaps with the earlier detail picture across others and writes every id', async () => {
    const { s } = setup()
    await s.ops.move(img('d2', 'product_detail'))
    expect(calls).toEqual(['order d2,c,r,d1'])
  })

  it('adds one after another and reloads even after a failure', async () => {
    const { s, reloads } = setup()
    const api = await import('../screenshots-api')
    vi.mocked(api.addScreenshotApi).mockRejectedValueOnce(new Error('down'))
    await expect(s.ops.add('internal', [png, png])).rejects.toThrow('down')
    expect(reloads()).toBe(1)
  })

  it('the slots see only editable purposes; read-only groups by purpose', () => {
    const { s } = setup()
    expect(s.images().map((i) => i.id)).toEqual(['d1', 'c', 'd2'])
    expect(s.imagesOf('sale_receipt').map((i) => i.id)).toEqual(['r'])
  })
})
