import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useIdentityStore } from '@/core/identity'
import { cachedReveal, createPasswordCache, usePasswordCache } from './passwords'

describe('the shared password cache', () => {
  beforeEach(() => setActivePinia(createPinia()))

  it.each([
    ['sign-out', () => useIdentityStore().reset()],
    ['another user', () => useIdentityStore().set({ username: 'clerk', isAdmin: false, roles: [], actorId: 'u2', tenantId: 't1' })],
    ['another workspace', () => useIdentityStore().set({ username: 'merchant', isAdmin: true, roles: [], actorId: 'u1', tenantId: 't2' })],
  ])('is emptied on %s', (_, change) => {
    useIdentityStore().set({ username: 'merchant', isAdmin: true, roles: [], actorId: 'u1', tenantId: 't1' })
    const cache = usePasswordCache()
    cache.set('a', 1, 'secret')
    // a refresh of the same identity keeps it
    useIdentityStore().set({ username: 'merchant', isAdmin: true, roles: [], actorId: 'u1', tenantId: 't1', displayName: 'x' })
    expect(cache.get('a', 1)).toBe('secret')
    change()
    expect(cache.get('a', 1)).toBeUndefined()
  })
})

describe('revealed passwords', () => {
  it('reveals once per id and version and again after an edit or a clear', async () => {
    const cache = createPasswordCache()
    const reveal = vi.fn(async (id: string) => `pw-${id}`)
    expect(await cachedReveal(cache, 'a', 1, reveal)).toBe('pw-a')
    expect(await cachedReveal(cache, 'a', 1, reveal)).toBe('pw-a')
    expect(reveal).toHaveBeenCalledTimes(1)
    await cachedReveal(cache, 'a', 2, reveal)
    expect(reveal).toHaveBeenCalledTimes(2)
    expect(cache.size).toBe(1)
    cache.clear()
    await cachedReveal(cache, 'a', 2, reveal)
    expect(reveal).toHaveBeenCalledTimes(3)
  })

  it('a failed reveal caches nothing', async () => {
    const cache = createPasswordCache()
    await expect(cachedReveal(cache, 'a', 1, () => Promise.reject(new Error('x')))).rejects.toThrow('x')
    expect(cache.size).toBe(0)
  })
})
