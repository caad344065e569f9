import { describe, expect, it, vi } from 'vitest'
import { useSalePager } from './sale-pager'
import type { SalePage } from '../types'

vi.mock('@/core/api', () => ({ showApiError: vi.fn() }))

function deferred() {
  let resolve!: (v: SalePage) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<SalePage>((a, b) => ((resolve = a), (reject = b)))
  return { promise, resolve, reject }
}
const pageOf = (page: number, total = 45): SalePage => ({ rows: [{ number: `N${page}` }], total, page, pageSize: 20 })

describe('the sale detail pager', () => {
  it('shows only the last requested page when answers come back out of order', async () => {
    const calls: ReturnType<typeof deferred>[] = []
    const pager = useSalePager(() => (calls.push(deferred()), calls[calls.length - 1]!.promise))
    const first = pager.go(2)
    const second = pager.go(3)
    calls[1]!.resolve(pageOf(3))
    await second
    calls[0]!.resolve(pageOf(2))
    await first
    expect(pager.answer.value?.page).toBe(3)
    expect(pager.loading.value).toBe(false)
    expect(pager.pages()).toBe(3)
  })

  it('ignores a late failure, and marks a current one so it can be retried', async () => {
    const calls: ReturnType<typeof deferred>[] = []
    const pager = useSalePager(() => (calls.push(deferred()), calls[calls.length - 1]!.promise))
    const stale = pager.go(1)
    const now = pager.go(2)
    calls[0]!.reject(new Error('old'))
    await stale
    expect(pager.failed.value).toBe(false)
    calls[1]!.reject(new Error('new'))
    await now
    expect([pager.failed.value, pager.page.value, pager.loading.value]).toEqual([true, 2, false])
  })

  it('drops an answer that arrives after closing, and opens again on page 1 with nothing shown', async () => {
    const calls: ReturnType<typeof deferred>[] = []
    const pager = useSalePager(() => (calls.push(deferred()), calls[calls.length - 1]!.promise))
    const going = pager.go(2)
    pager.close()
    calls[0]!.resolve(pageOf(2))
    await going
    expect(pager.answer.value).toBeNull()
    void pager.open()
    expect([pager.page.value, pager.answer.value, pager.pages()]).toEqual([1, null, 1])
  })
})
