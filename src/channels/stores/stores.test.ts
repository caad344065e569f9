import { describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import type { Store, SyncStore } from '../types'
import { createLoginPoll } from './login-poll'
import { startSyncs, syncState } from './inventory-sync'
import { groupStores, priceLine, storeStatus } from './store-list'

const store = (over: Partial<Store> = {}): Store => ({
  id: 's1', channelCode: 'pangxie', channelName: '螃蟹', iconUrl: '', channelEnabled: true, accountType: 'merchant',
  storeName: '', notes: '', externalUserId: '', loginAccountMasked: '', credentialBound: false, connectionStatus: 'unverified',
  enabled: true, sellerPhone: '', contactQq: '', contactWechat: '', subAccountId: '', updatedAt: '', ...over,
})

describe('the store list', () => {
  it('groups per enabled channel in order, then other codes, dropping empty groups', () => {
    const channels = [
      { id: 'panzhi', code: 'panzhi', name: '盼之', enabled: true },
      { id: 'pangxie', code: 'pangxie', name: '螃蟹', enabled: false },
      { id: 'qiyu', code: 'qiyu', name: '奇遇', enabled: true },
    ]
    const groups = groupStores(channels, [store({ id: 'a' }), store({ id: 'b', channelCode: 'panzhi', channelName: '盼之' })])
    expect(groups.map((g) => [g.name, g.stores.map((s) => s.id)])).toEqual([['盼之', ['b']], ['螃蟹', ['a']]])
  })

  it.each([
    [store({ enabled: false }), '已停用'],
    [store({ channelEnabled: false, connectionStatus: 'verified' }), '已停用 · 平台已停用'],
    [store({ connectionStatus: 'connecting' }), '登录中'],
    [store({ connectionStatus: 'expired' }), '登录已失效'],
    [store({ connectionStatus: 'verified' }), '已登录'],
    [store(), '未登录'],
  ])('names the state of %#', (s, text) => {
    expect(storeStatus(s).text).toBe(text)
  })

  it('writes the price line with the markup only when set', () => {
    const d = { ratio: 110, markup: '0.00' } as Store['distribution']
    expect(priceLine(store({ distribution: d }))).toBe('报价 ×110%')
    expect(priceLine(store({ distribution: { ...d!, markup: '5.00' } }))).toBe('报价 ×110% +5.00')
    expect(priceLine(store({ distribution: { ...d!, markup: '-5.00' } }))).toBe('报价 ×110% -5.00')
    expect(priceLine(store({ distribution: null }))).toBe('未设置分发')
  })
})

describe('the login wait', () => {
  it('keeps one timer, ignores a failed read and stops once the store is signed in', async () => {
    const timers: (() => void)[] = []
    const answers: (Store[] | Error)[] = [new Error('offline'), [store({ connectionStatus: 'connecting' })], [store({ connectionStatus: 'verified', externalUserId: 'PX1' })]]
    const onVerified = vi.fn()
    const seen: string[] = []
    const poll = createLoginPoll({
      fetch: async () => {
        const a = answers.shift()!
        if (a instanceof Error) throw a
        return a
      },
      onChange: (s) => seen.push(s.connectionStatus),
      onVerified,
      setTimer: (fn) => timers.push(fn),
      clearTimer: () => timers.pop(),
    })
    poll.start(store())
    poll.start(store())
    expect(timers).toHaveLength(1)
    for (let i = 0; i < 3; i++) {
      timers.shift()!()
      await vi.waitFor(() => expect(timers.length + onVerified.mock.calls.length).toBe(1))
    }
    expect(seen).toEqual(['connecting', 'verified'])
    expect(onVerified).toHaveBeenCalledOnce()
    expect(poll.running()).toBe(false)
  })
})

describe('the inventory sync', () => {
  const sync = (over: Partial<SyncStore>): SyncStore => ({
    id: 'x', channelCode: 'pangxie', channelName: '螃蟹', iconUrl: '', accountType: 'merchant', storeName: '', notes: '',
    externalUserId: '', enabled: true, channelEnabled: true, connectionStatus: 'verified', syncStatus: '', ...over,
  })

  it.each([
    [{ channelEnabled: false }, '已停用', false],
    [{ connectionStatus: 'expired' as const }, '登录已失效', false],
    [{ syncStatus: '排队' }, '同步中', false],
    [{ syncStatus: '已完成' }, '已登录', true],
  ])('marks %o as %s', (over, text, selectable) => {
    expect(syncState(sync(over))).toEqual({ text, selectable })
  })

  it('starts every store in turn and tells each failure with its store', async () => {
    const start = vi.fn(async (id: string) => {
      if (id === 'b') throw new ApiError(409, 'SYNC_TOO_SOON', '20 分钟内只能同步一次，请 20 分钟后再试')
      if (id === 'c') throw new ApiError(500, 'X', '')
    })
    const out = await startSyncs([sync({ id: 'a' }), sync({ id: 'b', storeName: '一店' }), sync({ id: 'c', notes: '旧店' })], start)
    expect(start.mock.calls.map((c) => c[0])).toEqual(['a', 'b', 'c'])
    expect(out).toEqual({ started: 1, failures: ['螃蟹 · 一店：20 分钟内只能同步一次，请 20 分钟后再试', '螃蟹 · 旧店：发起失败'] })
  })
})
