import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { flushPromises } from '@vue/test-utils'
import { setNoticeSink, type Notice } from '@/core/api'
import { itemLabel, useFilterSchema } from './schema'
import type { FilterSchemaItem } from './types'

const game: FilterSchemaItem = { type: 'select', field: 'gameId', label: '游戏', options: [] }
const server: FilterSchemaItem = { type: 'select', field: 'serverId', label: '区服', dependsOn: 'gameId', options: [] }
const zone: FilterSchemaItem = { type: 'select', field: 'zoneId', placeholder: '请选择大区', dependsOn: 'serverId', options: [] }
const price: FilterSchemaItem = { type: 'number-range', fields: ['price.min', 'price.max'] }
const keyword: FilterSchemaItem = { type: 'input', fixed: true }

function holder(schema: FilterSchemaItem[], extra: Partial<Parameters<typeof useFilterSchema>[0]> = {}) {
  const scope = effectScope()
  const h = scope.run(() => useFilterSchema({ schema, ...extra }))!
  return { h, scope }
}

let notices: Notice[]
let prevSink: ReturnType<typeof setNoticeSink>
beforeEach(() => {
  notices = []
  prevSink = setNoticeSink((n) => notices.push(n))
})
afterEach(() => {
  setNoticeSink(prevSink)
  vi.useRealTimers()
})

describe('filter schema holder', () => {
  it.each([
    [{ type: 'select', field: 'a', label: '名称' }, '名称'],
    [{ type: 'select', field: 'a', placeholder: '请选择状态' }, '状态'],
    [{ type: 'input', placeholder: '请输入账号' }, '账号'],
    [{ type: 'date-range', fields: ['from', 'to'], placeholder: { start: '请选择开始日期', end: '结束' } }, '开始日期'],
    [{ type: 'number-range', fields: ['price.min', 'price.max'] }, 'price'],
    [{ type: 'input' }, 'keyword'],
  ] as [FilterSchemaItem, string][])('labels %j as %j', (item, label) => {
    expect(itemLabel(item)).toBe(label)
  })

  it('starts from initial values merged with the stored state and exposes values without empty keys', () => {
    const initial = { status: 'on', tags: [] as string[], price: { min: null, max: null } }
    const { h } = holder([price], { initial, stored: { price: { max: 9 }, keyword: '' } })
    expect(h.state).toEqual({ status: 'on', tags: [], price: { min: null, max: 9 }, keyword: '' })
    expect(h.values.value).toEqual({ status: 'on', price: { max: 9 } })
    h.state.status = 'off'
    expect(initial.status).toBe('on')
  })

  it('clears dependents recursively on change and clearItem, and reports what blocks an item', () => {
    const { h } = holder([game, server, zone], { initial: { gameId: 1, serverId: 2, zoneId: 3 } })
    const seen: unknown[] = []
    h.onChange((item, values) => seen.push([item.field, values]))
    expect(h.blockedBy(server)).toBeUndefined()
    h.state.gameId = 5
    h.change(game)
    expect(h.state).toEqual({ gameId: 5 })
    expect(seen).toEqual([['gameId', { gameId: 5 }]])
    expect(h.blockedBy(server)).toBeUndefined()
    expect(h.blockedBy(zone)).toBe('区服')
    h.clearItem(game)
    expect(h.blockedBy(server)).toBe('游戏')
    // a dependency on a key no item owns names the key itself
    const orphan: FilterSchemaItem = { type: 'select', field: 'x', dependsOn: 'nobody' }
    expect(holder([orphan]).h.blockedBy(orphan)).toBe('nobody')
  })

  it('is dirty only when an item key differs from its initial value', () => {
    const { h } = holder([game, price], { initial: { gameId: '', price: { min: 1 } } })
    expect(h.dirty.value).toBe(false)
    h.state.gameId = null // empty equals empty
    expect(h.dirty.value).toBe(false)
    h.write('price.min', 2)
    expect(h.dirty.value).toBe(true)
    h.write('price.min', 1)
    h.state.other = 'not an item key'
    expect(h.dirty.value).toBe(false)
  })

  it('debounces search into one call 300 ms after the last change', () => {
    vi.useFakeTimers()
    const onSearch = vi.fn()
    const { h, scope } = holder([game, keyword], { onSearch })
    h.write('gameId', 1)
    h.change(game)
    vi.advanceTimersByTime(200)
    h.write('keyword', 'abc')
    h.change(keyword)
    vi.advanceTimersByTime(299)
    expect(onSearch).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(onSearch).toHaveBeenCalledTimes(1)
    expect(onSearch).toHaveBeenCalledWith({ gameId: 1, keyword: 'abc' })
    // a pending search dies with the screen
    h.search()
    scope.stop()
    vi.advanceTimersByTime(1000)
    expect(onSearch).toHaveBeenCalledTimes(1)
  })

  it('clearAll returns to the initial values and apply writes on top of them', () => {
    vi.useFakeTimers()
    const onSearch = vi.fn()
    const onClear = vi.fn()
    const { h } = holder([game, server], { initial: { gameId: 1 }, stored: { serverId: 7 }, onSearch })
    h.onClear(onClear)
    h.clearAll()
    expect(h.state).toEqual({ gameId: 1 })
    expect(onClear).toHaveBeenCalledWith({ gameId: 1 })
    const given = { serverId: [4], 'price.min': 3 }
    h.apply(given)
    expect(h.state).toEqual({ gameId: 1, serverId: [4], price: { min: 3 } })
    ;(h.state.serverId as number[]).push(5)
    expect(given.serverId).toEqual([4])
    vi.runAllTimers()
    expect(onSearch).toHaveBeenCalledTimes(1)
  })

  it('loads options once per item across schema rebuilds, and keeps them', async () => {
    let release!: (v: unknown) => void
    const loader = vi.fn(() => new Promise((r) => (release = r)))
    const build = (): FilterSchemaItem[] => [
      { type: 'select', field: 'gameId', label: '游戏', options: loader as never, after: ((o: { value: number; label: string }[]) => o.filter((x) => x.value > 1)) as never },
      { type: 'radio', field: 'status', options: [{ value: 'a', label: 'A' }] },
    ]
    const schema = ref(build())
    const scope = effectScope()
    const h = scope.run(() => useFilterSchema({ schema }))!
    expect(loader).toHaveBeenCalledTimes(1)
    expect(h.items.value[0]!.loading).toBe(true)
    schema.value = build()
    await nextTick()
    expect(loader).toHaveBeenCalledTimes(1)
    release([{ value: 1, label: '一' }, { value: 2, label: '二' }])
    await flushPromises()
    expect(h.items.value[0]!.loading).toBe(false)
    expect(h.items.value[0]!.options).toEqual([{ value: 2, label: '二' }])
    schema.value = [...build().reverse(), { type: 'input', field: 'note' }]
    await nextTick()
    expect(loader).toHaveBeenCalledTimes(1)
    expect(h.items.value.map((e) => e.key)).toEqual(['status', 'gameId', 'note'])
    expect(h.items.value[1]!.options).toHaveLength(1)
    scope.stop()
  })

  it('reports a failing loader once and leaves the options empty', async () => {
    const { h } = holder([{ type: 'select', field: 'g', options: () => Promise.reject(new Error('网络中断')) }])
    await flushPromises()
    expect(h.items.value[0]).toMatchObject({ options: [], loading: false })
    expect(notices).toEqual([{ type: 'error', message: '网络中断' }])
  })
})
