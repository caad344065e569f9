import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { defineChannel } from '@/core/events'
import { setNoticeSink } from '@/core/api'
import { DataTable, type FilterSchemaItem, type SortingState } from '@/core/components'
import { SEARCH_DEBOUNCE_MS } from '@/core/components/filter'
import { readStoredFilters, readStoredList, useListPage, type ListFilters } from '.'

type Row = { id: string }
type Tab = 'open' | 'done'

interface Call {
  params: Record<string, string | number>
  resolve(items: Row[], total?: number): void
}

const changed = defineChannel<void>('list-page-test-changed')

function setup(address: string, options: { who?: string; schema?: FilterSchemaItem[] } = {}) {
  const calls: Call[] = []
  const load = vi.fn(
    (params: Record<string, string | number>) =>
      new Promise<{ items: Row[]; total: number }>((done) =>
        calls.push({ params, resolve: (items, total) => done({ items, total: total ?? items.length }) }),
      ),
  )
  const who = ref(options.who ?? 'u1')
  const router: Router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/list', component: { render: () => null } }],
  })
  let page!: ReturnType<typeof useListPage<Tab, Row>>
  const Host = defineComponent({
    setup() {
      page = useListPage<Tab, Row>({
        path: '/list',
        tabs: ['open', 'done'],
        defaultTab: 'open',
        storageKeys: {
          filters: (t) => `test-filters:${who.value}:${t}`,
          hidden: (t) => `test-hidden:${who.value}:${t}`,
        },
        adopt: (q) => {
          if (typeof q.q !== 'string' || !q.q) return null
          return { tab: typeof q.tab === 'string' ? q.tab : 'done', filters: { q: q.q }, query: { tab: typeof q.tab === 'string' ? q.tab : 'done' } }
        },
        // the "done" tab sorts by finish time unless told otherwise
        normalise: (t, f) => (t === 'done' && !f.sortBy ? { ...f, sortBy: 'finishedAt' } : f),
        load,
        filterBar: options.schema ? { schema: () => options.schema!, toFilters: (next) => ({ ...next, touched: '1' }) } : undefined,
        rowKey: (r) => r.id,
      })
      page.reloadOn(changed, true)
      return () =>
        h(DataTable<Row>, {
          ref: page.table,
          columns: [{ key: 'id', title: '编号', sorter: true }],
          rowKey: (r: Row) => r.id,
          api: page.api,
          params: page.params.value,
          paginationMode: 'server',
          sortingMode: 'server',
          selectable: true,
          loading: page.loading.value,
          'onUpdate:loading': (v: boolean) => (page.loading.value = v),
          sorting: page.sorting.value,
          'onUpdate:sorting': (v: SortingState) => (page.sorting.value = v),
          selection: page.selection.value,
          'onUpdate:selection': (v: Record<string, boolean>) => (page.selection.value = v),
          onLoaded: page.onLoaded,
        })
    },
  })
  return {
    calls,
    who,
    router,
    page: () => page,
    async mount() {
      await router.push(address)
      await router.isReady()
      const w = mount(Host, { global: { plugins: [router] } })
      await flushPromises()
      return w
    },
  }
}

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null') as unknown
const rows = (from: number, n: number): Row[] => Array.from({ length: n }, (_, i) => ({ id: `r${from + i}` }))

let prevSink: ReturnType<typeof setNoticeSink>
beforeEach(() => {
  localStorage.clear()
  prevSink = setNoticeSink(() => {})
})
afterEach(() => setNoticeSink(prevSink))

describe('useListPage', () => {
  it('adopts filters from the address into their tab, stores them, reduces the address and asks once', async () => {
    const t = setup('/list?q=A0&other=x')
    await t.mount()
    expect(t.page().tab.value).toBe('done')
    expect(t.router.currentRoute.value.fullPath).toBe('/list?tab=done')
    expect(stored('test-filters:u1:done')).toEqual({ q: 'A0' })
    expect(t.calls.map((c) => c.params)).toEqual([{ q: 'A0', sortBy: 'finishedAt', page: 1, pageSize: 20 }])
  })

  it('reads each tab’s stored state, switches tabs through the address, and reads another user’s own state', async () => {
    localStorage.setItem('test-filters:u1:open', JSON.stringify({ kind: 'a' }))
    localStorage.setItem('test-filters:u1:done', '{not json')
    localStorage.setItem('test-hidden:u1:open', JSON.stringify(['phone', 3]))
    localStorage.setItem('test-filters:u2:open', JSON.stringify({ kind: 'b' }))
    const t = setup('/list')
    await t.mount()
    const p = t.page()
    expect(p.filters.value).toEqual({ kind: 'a' })
    expect([...p.hidden.value]).toEqual(['phone'])
    expect(t.calls.at(-1)!.params).toMatchObject({ kind: 'a' })

    p.switchTab('done')
    await flushPromises()
    expect(t.router.currentRoute.value.query.tab).toBe('done')
    // unreadable content counts as empty
    expect(p.filters.value).toEqual({})
    expect(t.calls.at(-1)!.params).toEqual({ sortBy: 'finishedAt', page: 1, pageSize: 20 })

    p.switchTab('open')
    t.who.value = 'u2'
    await flushPromises()
    expect(p.filters.value).toEqual({ kind: 'b' })
    expect(t.calls.at(-1)!.params).toMatchObject({ kind: 'b' })
  })

  it('stores sorting in the filters; unsorted falls back to the tab default', async () => {
    const t = setup('/list?tab=done')
    const w = await t.mount()
    t.calls[0]!.resolve(rows(1, 2))
    await flushPromises()
    const header = () => w.find('th[data-key="id"]')
    await header().trigger('click')
    await flushPromises()
    expect(stored('test-filters:u1:done')).toEqual({ sortBy: 'id', sortOrder: 'asc' })
    expect(t.calls.at(-1)!.params).toMatchObject({ sortBy: 'id', sortOrder: 'asc' })
    t.calls.at(-1)!.resolve(rows(1, 2))
    await flushPromises()
    await header().trigger('click')
    await flushPromises()
    t.calls.at(-1)!.resolve(rows(1, 2))
    await flushPromises()
    await header().trigger('click')
    await flushPromises()
    expect(localStorage.getItem('test-filters:u1:done')).toBeNull()
    expect(t.calls.at(-1)!.params).toEqual({ sortBy: 'finishedAt', page: 1, pageSize: 20 })
  })

  it('a filter change on a later page loads page 1 once; a load, a change signal and afterChange clear the selection', async () => {
    const t = setup('/list')
    const w = await t.mount()
    const p = t.page()
    t.calls[0]!.resolve(rows(1, 20), 60)
    await flushPromises()
    await w.findAll('button').find((b) => b.text() === '3')!.trigger('click')
    await flushPromises()
    expect(t.calls.at(-1)!.params.page).toBe(3)
    t.calls.at(-1)!.resolve(rows(41, 20), 60)
    await flushPromises()

    const before = t.calls.length
    p.setFilters({ kind: 'x' })
    await flushPromises()
    expect(t.calls.length).toBe(before + 1)
    expect(t.calls.at(-1)!.params).toEqual({ kind: 'x', page: 1, pageSize: 20 })
    // the same filters again change nothing
    p.setFilters({ kind: 'x', empty: '' })
    await flushPromises()
    expect(t.calls.length).toBe(before + 1)
    t.calls.at(-1)!.resolve(rows(1, 20), 60)
    await flushPromises()

    p.selection.value = { r1: true, r2: true }
    await nextTick()
    expect(p.selectedRows.value.map((r) => r.id)).toEqual(['r1', 'r2'])
    changed.emit()
    await flushPromises()
    expect(p.selection.value).toEqual({})
    expect(t.calls.at(-1)!.params).toEqual({ kind: 'x', page: 1, pageSize: 20 })
    p.selection.value = { r3: true }
    t.calls.at(-1)!.resolve(rows(1, 20), 60)
    await flushPromises()
    expect(p.selection.value).toEqual({})

    // the channel's listener ends with the screen
    w.unmount()
    const n = t.calls.length
    changed.emit()
    await flushPromises()
    expect(t.calls.length).toBe(n)
  })

  it('the filter bar follows the filters, and its own changes become stored filters', async () => {
    const schema: FilterSchemaItem[] = [{ type: 'input', field: 'q', fixed: true }, { type: 'select', field: 'kind', options: [] }]
    const t = setup('/list', { schema })
    await t.mount()
    const p = t.page()
    p.setFilters({ kind: 'a', outside: '1' })
    await flushPromises()
    expect(p.holder!.values.value).toEqual({ kind: 'a' })

    vi.useFakeTimers()
    try {
      p.holder!.state.q = 'abc'
      p.holder!.search()
      vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS)
    } finally {
      vi.useRealTimers()
    }
    await flushPromises()
    // keys outside the bar stay, and the page's own rule is applied
    expect(p.filters.value).toEqual({ kind: 'a', outside: '1', q: 'abc', touched: '1' })
    expect(stored('test-filters:u1:open')).toEqual({ kind: 'a', outside: '1', q: 'abc', touched: '1' })
  })

  it('hidden columns are kept per tab', async () => {
    const t = setup('/list')
    await t.mount()
    const p = t.page()
    p.toggleColumn('phone', false)
    p.toggleColumn('notes', false)
    p.toggleColumn('phone', true)
    expect(stored('test-hidden:u1:open')).toEqual(['notes'])
    p.switchTab('done')
    expect([...p.hidden.value]).toEqual([])
  })
})

describe('stored state', () => {
  it.each<[string | null, ListFilters, string[]]>([
    [null, {}, []],
    ['', {}, []],
    ['{broken', {}, []],
    ['[1,"a"]', {}, ['a']],
    ['{"a":"1","b":2,"c":""}', { a: '1' }, []],
  ])('%s reads as filters %j and list %j', (text, filters, list) => {
    expect(readStoredFilters(text)).toEqual(filters)
    expect(readStoredList(text)).toEqual(list)
  })
})
