import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { api, setNoticeSink, type Notice } from '@/core/api'
import { useIdentityStore } from '@/core/identity'
import { useCatalogStore } from './store'

let notices: Notice[]
let prevSink: ReturnType<typeof setNoticeSink>
beforeEach(() => {
  setActivePinia(createPinia())
  notices = []
  prevSink = setNoticeSink((n) => notices.push(n))
})
afterEach(() => setNoticeSink(prevSink))

function signIn(permissions: string[]) {
  useIdentityStore().set({ username: 'u', isAdmin: false, roles: [], permissions, workspace: 'tenant', tenantId: 't1' } as never)
}

const answers: Record<string, unknown> = {
  '/games': { items: [{ id: 1, name: '王者', enabled: true }, { id: 2, displayName: '和平', enabled: false }] },
  '/game-servers': { items: [{ id: 's1', label: '一区', enabled: true }] },
  '/departments': { items: [{ id: 'd1', name: '销售部', enabled: true }] },
  '/employees': { items: [{ id: 'e1', enabled: true }] },
  '/dictionary-items': { items: [{ id: 9, name: '安卓QQ', enabled: true }] },
}

describe('CatalogStore', () => {
  it.each([
    [['account.view'], ['/games', '/game-servers', '/employees', '/dictionary-items']],
    [['account.create'], ['/games', '/game-servers']],
    [['departments.view', 'dictionary-items.view'], ['/departments', '/dictionary-items']],
    [[], []],
  ])('with %j loads %j', async (permissions, paths) => {
    signIn(permissions)
    const get = vi.spyOn(api, 'get').mockImplementation(async (path: string) => answers[path])
    const store = useCatalogStore()
    expect(await store.load()).toBe(true)
    expect(get.mock.calls.map((c) => c[0]).sort()).toEqual([...paths].sort())
    if (paths.includes('/dictionary-items')) {
      expect(get.mock.calls.find((c) => c[0] === '/dictionary-items')![1]!.params).toEqual({ page: 1, pageSize: 100, includeDeleted: true })
    }
    expect(store.list('departments')).toHaveLength(paths.includes('/departments') ? 1 : 0)
  })

  it('names records and offers enabled ones as choices', async () => {
    signIn(['account.view'])
    vi.spyOn(api, 'get').mockImplementation(async (path: string) => answers[path])
    const store = useCatalogStore()
    await store.load()
    expect(store.name('games', 2)).toBe('和平')
    expect(store.name('game-servers', 's1')).toBe('一区')
    expect(store.name('employees', 'e1')).toBe('e1')
    expect(store.name('games', 77)).toBe('77')
    expect(store.name('games', null)).toBe('—')
    expect(store.options('games')).toEqual([{ value: 1, label: '王者' }])
    expect(store.options('games', (r) => r.id === 2)).toEqual([])
  })

  it('loads the identity first, reports a failed list and answers false', async () => {
    const identity = useIdentityStore()
    const loadIdentity = vi.spyOn(identity, 'loadIdentity').mockImplementation(async () => signIn(['account.view']))
    vi.spyOn(api, 'get').mockImplementation(async (path: string) => {
      if (path === '/employees') throw new Error('员工列表暂不可用')
      if (path === '/games') return { nope: true }
      return answers[path]
    })
    const store = useCatalogStore()
    expect(await store.load()).toBe(false)
    expect(loadIdentity).toHaveBeenCalledOnce()
    expect(notices.map((n) => n.message).sort()).toEqual(['列表数据格式无效', '员工列表暂不可用'].sort())
    expect(store.list('game-servers')).toHaveLength(1)
    expect(store.list('employees')).toEqual([])
  })
})
