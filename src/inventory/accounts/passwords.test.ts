import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useIdentityStore } from '@/core/identity'
import { usePasswordCache } from './passwords'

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
