import { describe, expect, it } from 'vitest'
import { ApiError } from '@/core/api'
import { phonePage } from './upload'

const file = (name: string) => new File(['x'], name, { type: 'image/png' })

function setup(fail: (name: string, attempt: number) => ApiError | null = () => null) {
  const sent: string[] = []
  const attempts = new Map<string, number>()
  let active = 0
  let overlapped = false
  const released: string[] = []
  const page = phonePage({
    prepare: async (f) => ({ data: f.name, mimeType: 'image/png' }),
    previewOf: (f) => `blob:${f.name}`,
    release: (u) => released.push(u),
    async send(img) {
      active++
      if (active > 1) overlapped = true
      await new Promise((r) => setTimeout(r, 1))
      active--
      const n = (attempts.get(img.data) ?? 0) + 1
      attempts.set(img.data, n)
      const err = fail(img.data, n)
      if (err) throw err
      sent.push(`${img.data}->${img.purpose}`)
    },
  })
  return { page, sent, released, overlapped: () => overlapped }
}

describe('the phone page list', () => {
  it('puts new pictures first and sends them strictly in order with their target', async () => {
    const s = setup()
    const first = s.page.add([file('a'), file('b')], 'cover')
    const second = s.page.add([file('c')], 'game')
    await Promise.all([first, second])
    expect(s.page.state.pictures.map((p) => p.file.name)).toEqual(['c', 'a', 'b'])
    expect(s.sent).toEqual(['a->cover', 'b->cover', 'c->game'])
    expect(s.overlapped()).toBe(false)
    expect(s.page.counts()).toEqual({ done: 3, total: 3 })
    s.page.dispose()
    expect(s.released.sort()).toEqual(['blob:a', 'blob:b', 'blob:c'])
  })

  it('a failure can be retried', async () => {
    const s = setup((name, n) => (name === 'a' && n === 1 ? new ApiError(500, 'X', '失败') : null))
    await s.page.add([file('a')], 'game')
    const [p] = s.page.state.pictures
    expect(p!.state).toBe('failed')
    await s.page.retry(p!)
    expect(p!.state).toBe('done')
  })

  it('a 404 expires the upload: the rest fail and retry does nothing', async () => {
    const s = setup((name) => (name === 'a' ? new ApiError(404, 'NOT_FOUND', '失效') : null))
    await s.page.add([file('a'), file('b')], 'game')
    expect(s.page.state.expired).toBe(true)
    expect(s.page.state.pictures.map((p) => p.state)).toEqual(['failed', 'failed'])
    await s.page.retry(s.page.state.pictures[1]!)
    expect(s.sent).toEqual([])
  })
})
