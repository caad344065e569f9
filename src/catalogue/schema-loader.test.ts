import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { effectScope, nextTick, ref } from 'vue'
import { useIdentityStore } from '@/core/identity'
import * as catalogueApi from './api'
import { useAttributeSchema } from './schema-loader'
import type { AttributeSchema } from './types'

beforeEach(() => setActivePinia(createPinia()))

function signIn(permissions: string[]) {
  useIdentityStore().set({ username: 'u', isAdmin: false, roles: [], permissions, workspace: 'tenant', tenantId: 't1' } as never)
}
const schemaOf = (name: string): AttributeSchema => ({ groups: [{ id: name, name, sortOrder: 0, enabled: true }], definitions: [], options: [] })

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await nextTick()
}

describe('schema loader', () => {
  it('applies only the newest answer and clears when the game changes', async () => {
    signIn(['attributes.view'])
    const answers = new Map<string, ReturnType<typeof deferred<AttributeSchema>>>()
    vi.spyOn(catalogueApi, 'getAttributeSchemaApi').mockImplementation((id: string) => {
      const d = deferred<AttributeSchema>()
      answers.set(id, d)
      return d.promise
    })
    const gameId = ref('g1')
    const loader = useAttributeSchema(gameId, ref(true))
    await settle()
    expect(loader.loading.value).toBe(true)
    gameId.value = 'g2'
    await settle()
    answers.get('g2')!.resolve(schemaOf('g2'))
    await settle()
    answers.get('g1')!.resolve(schemaOf('g1'))
    await settle()
    expect(loader.data.value?.groups[0]!.id).toBe('g2')
    expect(loader.loading.value).toBe(false)
    gameId.value = ''
    await settle()
    expect(loader.data.value).toBeNull()
  })

  it.each([
    ['without either permission', ['dashboard.view'], true, 'g1', 0],
    ['while not wanted', ['account.create'], false, 'g1', 0],
    ['without a game', ['account.create'], true, '', 0],
    ['for account creators', ['account.create'], true, 'g1', 1],
  ])('requests %s: %s', async (_n, permissions, wanted, id, calls) => {
    signIn(permissions)
    const get = vi.spyOn(catalogueApi, 'getAttributeSchemaApi').mockResolvedValue(schemaOf('x'))
    useAttributeSchema(ref(id), ref(wanted))
    await settle()
    expect(get).toHaveBeenCalledTimes(calls)
  })

  it('leaves the data empty on failure and drops answers after the scope ends', async () => {
    signIn(['attributes.view'])
    const d = deferred<AttributeSchema>()
    const get = vi.spyOn(catalogueApi, 'getAttributeSchemaApi').mockRejectedValueOnce(new Error('失败'))
    const failed = useAttributeSchema(ref('g1'), ref(true))
    await settle()
    expect(failed.data.value).toBeNull()
    expect(failed.loading.value).toBe(false)

    get.mockImplementationOnce(() => d.promise)
    const scope = effectScope()
    const left = scope.run(() => useAttributeSchema(ref('g1'), ref(true)))!
    await settle()
    scope.stop()
    d.resolve(schemaOf('late'))
    await settle()
    expect(left.data.value).toBeNull()
  })
})
