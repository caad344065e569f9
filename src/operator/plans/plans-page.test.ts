import { describe, expect, it, vi } from 'vitest'
import { changesOf, copyConfig, saveChanges, type PlansConfig } from './plans-page'
import type { Entitlements } from '../types'

const rec = (n: number): Entitlements => ({ employeeLimit: n, accountLimit: n, storageLimitMiB: 1024, screenshots: true, listings: true, publicProduct: true })
const base: PlansConfig = {
  editions: { free: rec(1), standard: rec(2), professional: rec(3), flagship: rec(-1) },
  plans: [{ id: 'standard_monthly', edition: 'standard', cycle: 'monthly', months: 1, name: '标准版', priceCents: 100, discountBasisPoints: 10000, description: '' }],
  offer: { title: '独立部署', note: '', editions: [] },
}

describe('the plans page save', () => {
  it('sends only what changed, editions first, and answers what the service confirmed', async () => {
    const working = copyConfig(base)
    working.editions.standard.employeeLimit = 20
    working.plans[0]!.priceCents = 9999
    const order: string[] = []
    const next = await saveChanges(working, base, {
      saveEdition: async (e) => void order.push(`edition:${e}`),
      savePlans: async (items) => (order.push('plans'), items.map((p) => ({ ...p, description: '服务端' }))),
      saveOffer: async (o) => (order.push('offer'), o),
    })
    expect(order).toEqual(['edition:standard', 'plans'])
    expect(next.plans[0]!.description).toBe('服务端')
    expect(changesOf(working, base)).toMatchObject({ editions: ['standard'], plans: true, offer: false, any: true })
  })

  it('stops at the first failure and leaves the rest to the next save', async () => {
    const working = copyConfig(base)
    working.editions.free.accountLimit = 9
    working.plans[0]!.priceCents = null
    working.offer.title = '新标题'
    const saveOffer = vi.fn(async (o) => o)
    await expect(
      saveChanges(working, base, {
        saveEdition: async () => {},
        savePlans: async () => Promise.reject(new Error('plans refused')),
        saveOffer,
      }),
    ).rejects.toThrow('plans refused')
    expect(saveOffer).not.toHaveBeenCalled()
    expect(changesOf(working, base).any).toBe(true)
  })
})
