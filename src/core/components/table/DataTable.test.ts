import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { computed, defineComponent, h, nextTick, ref } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { setNoticeSink, type Notice } from '@/core/api'
import { PAGE_CONTEXT, type PageContext } from '@/core/shell/tabs'
import DataTable from './DataTable.vue'
import type { LoadResult, PageState, TableColumn } from './types'

type R = { id: number; name: string; n?: number | null }

const columns: TableColumn<R>[] = [
  { key: 'id', title: '编号' },
  { key: 'name', title: '名称', sorter: true },
  { key: 'n', title: '数量', sorter: true },
]

interface Call {
  params: Record<string, unknown>
  resolve(answer: LoadResult<R>): void
  reject(e: unknown): void
}

function loader() {
  const calls: Call[] = []
  const api = vi.fn(
    (params: Record<string, unknown>) =>
      new Promise<LoadResult<R>>((resolve, reject) => calls.push({ params, resolve, reject })),
  )
  return { api, calls }
}

const rowsOf = (from: number, count: number): R[] =>
  Array.from({ length: count }, (_, i) => ({ id: from + i, name: `行${from + i}` }))

const reloadOf = (w: ReturnType<typeof mount>) => (w.findComponent(DataTable).vm as unknown as { reload(): void }).reload()

function shownIds(w: ReturnType<typeof mount>): string[] {
  return w.findAll('tbody tr.qc-table__row').map((tr) => tr.attributes('data-row-key')!)
}

let notices: Notice[]
let prevSink: ReturnType<typeof setNoticeSink>
beforeEach(() => {
  notices = []
  prevSink = setNoticeSink((n) => notices.push(n))
})
afterEach(() => setNoticeSink(prevSink))

/** Mounts a table with the screen owning params and page, as list screens do. */
function mountServer(api: ReturnType<typeof loader>['api'], page: PageState = { pageIndex: 0, pageSize: 20 }, extra = {}) {
  const params = ref<Record<string, unknown>>({ status: 'on' })
  const pageRef = ref(page)
  const Host = defineComponent({
    setup: () => () =>
      h(DataTable<R>, {
        columns,
        rowKey: (r: R) => r.id,
        api,
        paginationMode: 'server',
        params: params.value,
        page: pageRef.value,
        'onUpdate:page': (p: PageState) => (pageRef.value = p),
        ...extra,
      }),
  })
  const w = mount(Host)
  return { w, params, pageRef }
}

describe('DataTable server loading', () => {
  it('moves to the last page when the total shrank, reloads, and never shows the stale answer', async () => {
    const { api, calls } = loader()
    const { w, pageRef } = mountServer(api, { pageIndex: 4, pageSize: 20 })
    await flushPromises()
    expect(calls.map((c) => c.params)).toEqual([{ status: 'on', page: 5, pageSize: 20 }])
    calls[0]!.resolve({ items: rowsOf(81, 3), total: 30 })
    await flushPromises()
    expect(shownIds(w)).toEqual([])
    expect(pageRef.value).toEqual({ pageIndex: 1, pageSize: 20 })
    expect(calls).toHaveLength(2)
    expect(calls[1]!.params).toMatchObject({ page: 2, pageSize: 20 })
    calls[1]!.resolve({ items: rowsOf(21, 10), total: 30 })
    await flushPromises()
    expect(shownIds(w)).toHaveLength(10)
    expect(w.text()).toContain('共 30 条')
    // only the answer that is shown is announced
    expect(w.findComponent(DataTable).emitted('loaded')).toEqual([[{ items: rowsOf(21, 10), total: 30 }]])
  })

  it('returns to the first page and loads once when a filter changes on page 3', async () => {
    const { api, calls } = loader()
    const { params, pageRef } = mountServer(api, { pageIndex: 2, pageSize: 20 })
    await flushPromises()
    calls[0]!.resolve({ items: rowsOf(41, 20), total: 100 })
    await flushPromises()
    params.value = { status: 'off' }
    await flushPromises()
    expect(pageRef.value.pageIndex).toBe(0)
    expect(calls.map((c) => c.params)).toEqual([
      { status: 'on', page: 3, pageSize: 20 },
      { status: 'off', page: 1, pageSize: 20 },
    ])
  })

  it('shows only the latest answer even when an earlier one arrives later', async () => {
    const { api, calls } = loader()
    const { w, params } = mountServer(api)
    await flushPromises()
    params.value = { status: 'a' }
    await flushPromises()
    params.value = { status: 'b' }
    await flushPromises()
    expect(calls).toHaveLength(3)
    calls[2]!.resolve({ items: rowsOf(300, 2), total: 2 })
    await flushPromises()
    calls[1]!.resolve({ items: rowsOf(200, 5), total: 5 })
    calls[0]!.reject(new Error('旧请求失败'))
    await flushPromises()
    expect(shownIds(w)).toEqual(['300', '301'])
    expect(notices).toEqual([])
    expect(w.emitted()).not.toHaveProperty('error')
  })

  it('goes back to the first page on a page-size change and loads once', async () => {
    const { api, calls } = loader()
    const { w, pageRef } = mountServer(api, { pageIndex: 3, pageSize: 20 })
    await flushPromises()
    calls[0]!.resolve({ items: rowsOf(61, 20), total: 200 })
    await flushPromises()
    await w.find('select[aria-label="每页条数"]').setValue('50')
    await flushPromises()
    expect(pageRef.value).toEqual({ pageIndex: 0, pageSize: 50 })
    expect(calls.map((c) => c.params.page + '/' + c.params.pageSize)).toEqual(['4/20', '1/50'])
  })

  it.each([
    [{ items: [] }, '服务端分页接口必须返回有效 total'],
    [{ items: [], total: -1 }, '服务端分页接口必须返回有效 total'],
    [{ items: [], total: Number.NaN }, '服务端分页接口必须返回有效 total'],
  ])('fails a server page without a valid total: %j', async (answer, message) => {
    const { api, calls } = loader()
    const { w } = mountServer(api)
    await flushPromises()
    calls[0]!.resolve(answer as LoadResult<R>)
    await flushPromises()
    // identical notices within 2500 ms collapse, so read the error the table reports
    const reported = w.findComponent(DataTable).emitted('update:error')!.at(-1)![0] as Error
    expect(reported.message).toBe(message)
    expect(notices.length).toBeLessThanOrEqual(1)
    expect(w.text()).toContain('暂时无法加载数据')
    await w.find('.qc-table__view button').trigger('click')
    await flushPromises()
    expect(calls).toHaveLength(2)
  })

  it('shows the loading view, then the rows, and clears rows and total on failure', async () => {
    const { api, calls } = loader()
    const { w } = mountServer(api)
    await flushPromises()
    expect(w.text()).toContain('正在加载…')
    // sorting waits while a load runs
    await w.find('th[data-key="name"]').trigger('click')
    expect(w.find('th[data-key="name"]').attributes('aria-sort')).toBeUndefined()
    calls[0]!.resolve({ items: rowsOf(1, 2), total: 2 })
    await flushPromises()
    expect(w.text()).not.toContain('正在加载…')
    reloadOf(w)
    await flushPromises()
    calls[1]!.reject(new Error('服务繁忙'))
    await flushPromises()
    expect(shownIds(w)).toEqual([])
    expect(w.text()).toContain('共 0 条')
    expect(notices.map((n) => n.message)).toEqual(['服务繁忙'])
  })

  it('reloads a kept page when it becomes active again, keeping its rows meanwhile, and drops answers while hidden', async () => {
    const { api, calls } = loader()
    const active = ref(true)
    const ctx: PageContext = { route: ref({}) as never, active: computed(() => active.value) }
    const Host = defineComponent({
      setup: () => () => h(DataTable<R>, { columns, rowKey: (r: R) => r.id, api }),
    })
    const w = mount(Host, { global: { provide: { [PAGE_CONTEXT as symbol]: ctx } } })
    await flushPromises()
    calls[0]!.resolve({ items: rowsOf(1, 3) })
    await flushPromises()
    expect(shownIds(w)).toEqual(['1', '2', '3'])
    reloadOf(w)
    await flushPromises()
    active.value = false
    await flushPromises()
    calls[1]!.resolve({ items: rowsOf(50, 1) })
    await flushPromises()
    expect(shownIds(w)).toEqual(['1', '2', '3'])
    active.value = true
    await flushPromises()
    // the rows stay under the loading overlay, so the page keeps its height for the scroll position
    expect(shownIds(w)).toEqual(['1', '2', '3'])
    expect(w.find('table').attributes('aria-busy')).toBe('true')
    expect(calls).toHaveLength(3)
    calls[2]!.resolve({ items: rowsOf(7, 1) })
    await flushPromises()
    expect(shownIds(w)).toEqual(['7'])
  })

  it('stops loading when removed', async () => {
    const { api, calls } = loader()
    const { w } = mountServer(api)
    await flushPromises()
    const table = w.findComponent(DataTable)
    w.unmount()
    calls[0]!.resolve({ items: rowsOf(1, 1), total: 1 })
    await flushPromises()
    expect(table.emitted('loaded')).toBeUndefined()
  })
})

describe('DataTable client rows', () => {
  const data: R[] = [
    { id: 1, name: '账号10', n: 3 },
    { id: 2, name: '账号2', n: null },
    { id: 3, name: '账号1', n: 1 },
  ]

  it('cycles sorting on header clicks and returns to the first page', async () => {
    const w = mount(DataTable<R>, {
      props: { columns, rowKey: (r: R) => r.id, data, page: { pageIndex: 1, pageSize: 2 } },
    })
    const header = w.find('th[data-key="n"]')
    await header.trigger('click')
    expect(header.attributes('aria-sort')).toBe('ascending')
    expect(shownIds(w)).toEqual(['2', '3'])
    expect(w.emitted('update:page')!.at(-1)).toEqual([{ pageIndex: 0, pageSize: 2 }])
    await header.trigger('click')
    expect(header.attributes('aria-sort')).toBe('descending')
    expect(shownIds(w)).toEqual(['1', '3'])
    await header.trigger('click')
    expect(header.attributes('aria-sort')).toBeUndefined()
    expect(shownIds(w)).toEqual(['1', '2'])
    await w.find('th[data-key="name"]').trigger('click')
    expect(shownIds(w)).toEqual(['3', '2'])
  })

  it('moves to the last page when the rows shrink, and shows the empty text without rows', async () => {
    const w = mount(DataTable<R>, {
      props: { columns, rowKey: (r: R) => r.id, data: rowsOf(1, 45), page: { pageIndex: 2, pageSize: 20 } },
    })
    expect(shownIds(w)).toHaveLength(5)
    await w.setProps({ data: rowsOf(1, 30) })
    await nextTick()
    expect(w.emitted('update:page')!.at(-1)).toEqual([{ pageIndex: 1, pageSize: 20 }])
    expect(shownIds(w)).toHaveLength(10)
    await w.setProps({ data: [], emptyText: '没有账号' })
    expect(w.text()).toContain('没有账号')
  })

  it('applies filterRows with the current params and fills cells from slots, renderers and formats', () => {
    const w = mount(DataTable<R>, {
      props: {
        columns: [
          { key: 'id', title: '编号', customRender: ({ value }) => h('b', `#${value}`) },
          { key: 'name', title: '名称' },
          { key: 'n', title: '数量' },
          { key: 'at', title: '时间', dataIndex: ['meta', 'at'], format: 'date' },
        ] as TableColumn<R>[],
        rowKey: (r: R) => r.id,
        data: [...data, { id: 9, name: 'x', meta: { at: '2026-02-03' } } as R],
        params: { min: 2 },
        filterRows: (rows: R[], p: Record<string, unknown>) => rows.filter((r) => r.id >= (p.min as number)),
      },
      slots: { 'td-name': ({ value }: { value: unknown }) => h('i', `[${String(value)}]`) },
    })
    const cells = w.findAll('tbody tr')[0]!.findAll('td').map((td) => td.text())
    expect(cells).toEqual(['#2', '[账号2]', '—', '—'])
    expect(w.findAll('tbody tr')[2]!.findAll('td')[3]!.text()).toBe('2026/02/03')
  })

  it('hides columns and keeps actions fixed to the right', () => {
    const w = mount(DataTable<R>, {
      props: {
        columns: [{ key: 'actions', title: '操作' }, ...columns],
        rowKey: (r: R) => r.id,
        data,
        visibility: { n: false },
      },
    })
    expect(w.findAll('th').map((th) => th.text())).toEqual(['编号', '名称⇅', '操作'])
    const actions = w.find('th[data-key="actions"]')
    expect(actions.classes()).toContain('is-right')
    expect(actions.attributes('style')).toContain('right: 0px')
  })
})

describe('DataTable tree and detail rows', () => {
  type T = { id: string; name: string; kids?: T[] }
  const tree: T[] = [
    { id: 'b', name: '乙', kids: [{ id: 'b2', name: '2' }, { id: 'b1', name: '1' }] },
    { id: 'a', name: '甲' },
  ]
  it('expands children sorted like the top rows, indented by level', async () => {
    const w = mount(DataTable<T>, {
      props: {
        columns: [{ key: 'name', title: '名称', sorter: true }],
        rowKey: (r: T) => r.id,
        data: tree,
        getChildren: (r: T) => r.kids,
        sorting: [{ id: 'name', desc: false }],
      },
    })
    const expander = w.find('button[aria-label="展开"]')
    await expander.trigger('click')
    expect(shownIds(w)).toEqual(['a', 'b', 'b1', 'b2'])
    expect(w.find('tr[data-row-key="b1"] .qc-table__cell').attributes('style')).toContain('padding-left: 16px')
    expect(w.find('button[aria-label="收起"]').exists()).toBe(true)
  })

  it('follows an expanded row with its detail area', async () => {
    const w = mount(DataTable<T>, {
      props: { columns: [{ key: 'name' }], rowKey: (r: T) => r.id, data: tree, canExpand: (r: T) => r.id === 'a', expanded: true },
      slots: { detail: ({ row }: { row: T }) => h('p', `详情${row.name}`) },
    })
    expect(w.findAll('.qc-table__detail').map((d) => d.text())).toEqual(['详情甲'])
    expect(w.findAll('button[aria-label="收起"]')).toHaveLength(1)
  })
})

describe('DataTable selection', () => {
  const rows = rowsOf(1, 5)
  const box = (w: ReturnType<typeof mount>, label: string) => w.find(`[aria-label="${label}"]`)
  const lastSelection = (w: ReturnType<typeof mount>) => Object.keys((w.emitted('update:selection')!.at(-1) as [object])[0])

  it.each([
    ['page', [] as string[]],
    ['all', ['1', '2']],
  ])('with scope %s, a page change leaves the selection as %j', async (scope, after) => {
    const w = mount(DataTable<R>, {
      props: {
        columns,
        rowKey: (r: R) => r.id,
        rowLabel: (r: R) => r.name,
        data: rows,
        selectable: true,
        selectionScope: scope as 'page' | 'all',
        page: { pageIndex: 0, pageSize: 2 },
      },
    })
    await box(w, '全选当前页').setValue(true)
    await flushPromises()
    expect(lastSelection(w)).toEqual(['1', '2'])
    await w.setProps({ page: { pageIndex: 1, pageSize: 2 } })
    await flushPromises()
    const selection = w.emitted('update:selection')!.at(-1)![0] as Record<string, boolean>
    expect(Object.keys(selection)).toEqual(after)
    // rows that leave the data leave a page-scoped selection
    if (scope === 'page') {
      await box(w, '选择行3').setValue(true)
      await w.setProps({ data: rows.filter((r) => r.id !== 3) })
      await flushPromises()
      expect(lastSelection(w)).toEqual([])
    }
  })

  it('draws again only the rows whose selection changed, and every row when their data does', async () => {
    const drawn: number[] = []
    const extra = ref('')
    const Host = defineComponent({
      setup: () => () =>
        h(
          DataTable<R>,
          { columns, rowKey: (r: R) => r.id, rowLabel: (r: R) => r.name, data: rows, selectable: true, pagination: false },
          {
            // a cell that reads outside state as a screen's cells do
            name: ({ row }: { row: R }) => {
              drawn.push(row.id)
              return `${row.name}${extra.value}`
            },
          },
        ),
    })
    const w = mount(Host)
    expect(drawn).toEqual([1, 2, 3, 4, 5])
    drawn.length = 0
    await box(w, '选择行2').setValue(true)
    await flushPromises()
    expect(drawn).toEqual([2])
    expect(w.findAll('tr.is-selected').map((tr) => tr.attributes('data-row-key'))).toEqual(['2'])
    drawn.length = 0
    await box(w, '全选当前页').setValue(true)
    await flushPromises()
    expect(drawn.sort()).toEqual([1, 3, 4, 5])
    drawn.length = 0
    extra.value = '!'
    await nextTick()
    expect(drawn.sort()).toEqual([1, 2, 3, 4, 5])
    expect(w.find('tr[data-row-key="4"]').text()).toContain('行4!')
  })

  it('runs beforeSelect row by row, leaves out failing rows and reports errors', async () => {
    const checks: string[] = []
    const beforeSelect = vi.fn(async (r: R) => {
      checks.push(r.name)
      if (r.id === 2) return false
      if (r.id === 3) throw new Error('已锁定')
      return true
    })
    const w = mount(DataTable<R>, {
      props: {
        columns,
        rowKey: (r: R) => r.id,
        rowLabel: (r: R) => r.name,
        data: rows.slice(0, 4),
        selectable: (r: R) => r.id !== 4,
        beforeSelect,
      },
    })
    expect(box(w, '选择行4').exists()).toBe(false)
    await box(w, '全选当前页').setValue(true)
    await flushPromises()
    expect(checks).toEqual(['行1', '行2', '行3'])
    expect(lastSelection(w)).toEqual(['1'])
    expect((w.emitted('selectionError')![0] as [Error])[0].message).toBe('已锁定')
    expect((box(w, '全选当前页').element as HTMLInputElement).indeterminate).toBe(true)
  })

  it('abandons a running selection when another starts', async () => {
    let release!: (v: boolean) => void
    const beforeSelect = vi.fn(() => new Promise<boolean>((r) => (release = r)))
    const w = mount(DataTable<R>, {
      props: { columns, rowKey: (r: R) => r.id, rowLabel: (r: R) => r.name, data: rows.slice(0, 2), selectable: true, beforeSelect },
    })
    await box(w, '选择行1').setValue(true)
    await flushPromises()
    // boxes are disabled while the check runs
    expect(box(w, '选择行2').attributes('disabled')).toBeDefined()
    w.vm.resetSelection()
    release(true)
    await flushPromises()
    expect(w.emitted('update:selection')).toBeUndefined()
    expect(box(w, '选择行2').attributes('disabled')).toBeUndefined()
  })

  it('emits batch with the selected rows', async () => {
    const w = mount(DataTable<R>, {
      props: {
        columns,
        rowKey: (r: R) => r.id,
        rowLabel: (r: R) => r.name,
        data: rows,
        selectable: true,
        selection: { '2': true, '4': true },
        batchOptions: [{ key: 'del', label: '删除', variant: 'danger' }],
      },
    })
    expect(w.text()).toContain('已选 2 条')
    w.findComponent({ name: 'DataTablePagination' }).vm.$emit('batch', 'del')
    expect(w.emitted('batch')![0]).toEqual(['del', [rows[1], rows[3]]])
  })
})
