import { describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createBell, bellBadgeText, bellLabel, todoAmountText, todoCountText, todoPartOn } from './bell'
import { noticeBadge } from './badge'
import { createCenter, reportNoticeOf, withoutReportNotice, type CenterDeps } from './center'
import { dayHeading, groupByDay, relativeTime } from './dates'
import RichContent from './RichContent.vue'
import { readNoticeList } from './api'
import type { Notice, NoticeList, TodoItem } from './types'

const notice = (id: string, createdAt = '2026-12-20T08:00:00Z', read = false): Notice => ({
  id,
  kind: 'report',
  title: `通知 ${id}`,
  body: '',
  createdAt,
  ...(read ? { readAt: createdAt } : {}),
})

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok
    reject = fail
  })
  return { promise, resolve, reject }
}

describe('notice badge', () => {
  it.each([
    [{ kind: 'report' }, null, 'blue', '报表'],
    [{ kind: 'import-template' }, null, 'orange', '导入模板'],
    [{ kind: 'report', reportType: 'daily', reportName: '日报' }, 'D', 'orange', '报表 · 日报'],
    [{ kind: 'report', reportType: 'weekly' }, 'W', 'green', '报表'],
    [{ kind: 'report', reportType: 'monthly' }, 'M', 'blue', '报表'],
    [{ kind: 'report', reportType: 'quarterly' }, 'Q', 'purple', '报表'],
    [{ kind: 'report', reportType: 'half-yearly' }, 'H', 'cyan', '报表'],
    [{ kind: 'report', reportType: 'yearly' }, 'Y', 'pink', '报表'],
    [{ kind: 'report', reportType: 'hourly' }, null, 'blue', '报表'],
  ])('%o → %s %s', (n, letter, color, tooltip) => {
    const b = noticeBadge(n)
    expect([b.letter, b.color, b.tooltip]).toEqual([letter, color, tooltip])
  })
})

describe('day headings and relative times', () => {
  const now = new Date(2026, 11, 20, 10, 30)
  it.each([
    [new Date(2026, 11, 20, 0, 1), '今天'],
    [new Date(2026, 11, 19, 23, 59), '昨天'],
    [new Date(2026, 11, 18, 12, 0), '12月18日'],
    [new Date(2026, 0, 1, 0, 0), '1月1日'],
    [new Date(2025, 11, 31, 23, 0), '2025年12月31日'],
  ])('%s → %s', (d, heading) => expect(dayHeading(d, now)).toBe(heading))

  it.each([
    [new Date(2026, 11, 20, 10, 29, 30), '刚刚'],
    [new Date(2026, 11, 20, 10, 31), '刚刚'], // a clock slightly ahead
    [new Date(2026, 11, 20, 10, 0), '30 分钟前'],
    [new Date(2026, 11, 20, 7, 15), '3 小时前'],
    [new Date(2026, 11, 19, 23, 5), '23:05'], // under a day, but yesterday
    [new Date(2026, 10, 2, 8, 4), '08:04'],
  ])('%s → %s', (d, text) => expect(relativeTime(d, now)).toBe(text))

  it('groups consecutive notices of the same day only', () => {
    const iso = (d: number, h: number) => new Date(2026, 11, d, h).toISOString()
    const groups = groupByDay([notice('a', iso(20, 9)), notice('b', iso(20, 1)), notice('c', iso(19, 9)), notice('d', iso(20, 2))], now)
    expect(groups.map((g) => [g.heading, g.items.map((i) => i.id)])).toEqual([
      ['今天', ['a', 'b']],
      ['昨天', ['c']],
      ['今天', ['d']],
    ])
  })
})

describe('the bell', () => {
  const todos: TodoItem[] = [
    { key: 'agentOffline', label: '登录机', path: '/stores', count: 1 },
    { key: 'aged', label: '压货', path: '/accounts', count: 0, amount: '100.00' },
    { key: 'stuck', label: '卡单', path: '/tasks', count: 3, amount: '180.50' },
  ]

  it('counts to-dos only when the to-do part is on', () => {
    const can = (keys: string[]) => (k: string) => keys.includes(k)
    expect(todoPartOn('tenant', can(['dashboard.view']))).toBe(true)
    expect(todoPartOn('tenant', can(['account.view']))).toBe(false)
    expect(todoPartOn('platform', can(['dashboard.view']))).toBe(false)
    expect(bellBadgeText(3, todos, true)).toBe('5')
    expect(bellBadgeText(3, todos, false)).toBe('3')
    expect(bellBadgeText(0, [], true)).toBe('')
    expect(bellBadgeText(99, todos, true)).toBe('99+')
    expect(bellLabel(3, todos, true)).toBe('通知，3 条未读，2 项待办')
    expect(bellLabel(3, todos, false)).toBe('通知，3 条未读，0 项待办')
    expect(bellLabel(0, [], true)).toBe('通知')
  })

  it('writes the to-do figures', () => {
    expect(todos.map(todoCountText)).toEqual(['离线', '0', '3'])
    expect(todoCountText({ ...todos[0]!, count: 0 })).toBe('在线')
    expect(todos.map(todoAmountText)).toEqual(['', '', '占用 ¥180.50'])
    expect(todoAmountText({ ...todos[2]!, amount: '0.00' })).toBe('')
  })

  it('keeps its last figures on failure and drops an overtaken refresh', async () => {
    const answers = [deferred<NoticeList>(), deferred<NoticeList>()]
    let call = 0
    const loadTodos = vi.fn(async () => todos)
    const bell = createBell({ todoOn: () => true, loadTodos, loadNotices: () => answers[call++]!.promise })
    const first = bell.refresh()
    await vi.waitFor(() => expect(call).toBe(1))
    const second = bell.refresh()
    await vi.waitFor(() => expect(call).toBe(2))
    const many = Array.from({ length: 25 }, (_, i) => notice(`n${i}`))
    answers[1]!.resolve({ items: many, total: 25, unread: 7 })
    await second
    answers[0]!.resolve({ items: [], total: 0, unread: 1 })
    await first
    expect(bell.state.unread).toBe(7)
    expect(bell.state.items).toHaveLength(20)
    expect(bell.state.todos).toEqual(todos)

    const failing = createBell({
      todoOn: () => true,
      loadTodos: vi.fn().mockResolvedValueOnce(todos).mockRejectedValue(new Error('x')),
      loadNotices: vi.fn().mockResolvedValueOnce({ items: [], total: 0, unread: 4 }).mockRejectedValue(new Error('x')),
    })
    await failing.refresh()
    await failing.refresh()
    expect([failing.state.unread, failing.state.todos.length]).toEqual([4, 3])
  })

  it('clears the to-dos when the part is off', async () => {
    let on = true
    const bell = createBell({ todoOn: () => on, loadTodos: async () => todos, loadNotices: async () => ({ items: [], total: 0, unread: 0 }) })
    await bell.refresh()
    on = false
    await bell.refresh()
    expect(bell.state.todos).toEqual([])
  })
})

describe('the notification center list', () => {
  function setup(pages: (page: number, status?: string) => NoticeList | Promise<NoticeList>) {
    const deps = {
      load: vi.fn(async (page: number, _size: number, status?: string) => pages(page, status)),
      markRead: vi.fn(async () => undefined),
      markAllRead: vi.fn(async () => undefined),
      changed: vi.fn(),
      showError: vi.fn(),
      now: () => new Date('2026-12-20T10:00:00Z'),
    } satisfies CenterDeps
    return { deps, center: createCenter(deps) }
  }
  const page = (from: number, n: number) => Array.from({ length: n }, (_, i) => notice(`n${from + i}`))

  it('appends the next pages without repeating listed notices and stops at the total', async () => {
    // A notice arrived meanwhile: page 2 starts with the last one of page 1.
    const { deps, center } = setup((p) =>
      p === 1 ? { items: page(0, 20), total: 41, unread: 3 } : p === 2 ? { items: page(19, 20), total: 41, unread: 2 } : { items: page(39, 2), total: 41, unread: 2 },
    )
    await center.loadMore() // nothing before the first page
    expect(deps.load).not.toHaveBeenCalled()
    await center.open()
    expect(center.footer.value).toBe('')
    await center.loadMore()
    expect(center.state.items.map((n) => n.id)).toEqual(page(0, 39).map((n) => n.id))
    expect(center.state.unread).toBe(2)
    await center.loadMore()
    await center.loadMore()
    expect(center.state.items).toHaveLength(41)
    expect(deps.load.mock.calls.map((c) => c[0])).toEqual([1, 2, 3])
    expect(center.footer.value).toBe('没有更多了')
  })

  it('skips loading more while a load runs, and a tab change overtakes a running load', async () => {
    const slow = deferred<NoticeList>()
    const { deps, center } = setup((p, status) =>
      status === undefined && p === 1 && deps.load.mock.calls.length === 1 ? slow.promise : { items: [notice(status ?? 'x', undefined, status === 'read')], total: 30, unread: 0 },
    )
    const opening = center.open()
    expect(center.footer.value).toBe('正在加载')
    await center.loadMore()
    expect(deps.load).toHaveBeenCalledTimes(1)
    await center.setTab('read')
    slow.resolve({ items: page(0, 20), total: 40, unread: 9 })
    await opening
    expect(center.state.items.map((n) => n.id)).toEqual(['read'])
    expect(deps.load.mock.calls[1]).toEqual([1, 20, 'read'])
    expect(center.state.loading).toBe(false)
  })

  it('marks a notice read once when it is expanded; a failure stays silent', async () => {
    const { deps, center } = setup(() => ({ items: [notice('a'), notice('b', undefined, true)], total: 2, unread: 1 }))
    deps.markRead.mockRejectedValueOnce(new Error('offline'))
    await center.open()
    center.toggle('a')
    expect(center.state.items[0]!.readAt).toBe('2026-12-20T10:00:00.000Z')
    expect(center.state.unread).toBe(0)
    center.toggle('a') // collapse
    center.toggle('a') // expand again: already read
    center.toggle('b')
    await Promise.resolve()
    expect(deps.markRead).toHaveBeenCalledTimes(1)
    expect(deps.showError).not.toHaveBeenCalled()
    expect(center.state.unread).toBe(0)
    expect([...center.state.expanded]).toEqual(['a', 'b'])
    await center.setTab('unread')
    expect(center.state.expanded.size).toBe(0)
  })

  it('marks all read, reloading only on the unread tab; a failure is shown and changes nothing', async () => {
    const { deps, center } = setup(() => ({ items: [notice('a'), notice('b')], total: 2, unread: 2 }))
    await center.open()
    expect(center.showMarkAll.value).toBe(true)
    deps.markAllRead.mockRejectedValueOnce(new Error('500'))
    await center.markAllRead()
    expect(deps.showError).toHaveBeenCalledTimes(1)
    expect(center.state.unread).toBe(2)
    await center.markAllRead()
    expect(center.state.items.every((n) => n.readAt)).toBe(true)
    expect(center.state.unread).toBe(0)
    expect(center.showMarkAll.value).toBe(false)
    expect(deps.changed).toHaveBeenCalledTimes(1)
    expect(deps.load).toHaveBeenCalledTimes(1)
    await center.setTab('unread')
    await center.markAllRead()
    expect(deps.load).toHaveBeenCalledTimes(3)
  })

  it('shows load errors and says so when nothing is listed', async () => {
    const { deps, center } = setup(() => Promise.reject(new Error('down')))
    await center.open()
    expect(deps.showError).toHaveBeenCalledTimes(1)
    expect(center.footer.value).toBe('暂无通知')
  })
})

describe('the reportNotice deep link', () => {
  it.each([
    [{ reportNotice: 'ntc-1', tab: '2' }, 'ntc-1', { tab: '2' }],
    [{ reportNotice: '' }, null, {}],
    [{ reportNotice: ['a b', 'c'] }, 'a b', {}],
    [{ other: 'x' }, null, { other: 'x' }],
  ])('%o', (query, id, rest) => {
    expect(reportNoticeOf(query)).toBe(id)
    expect(withoutReportNotice(query)).toEqual(rest)
  })
})

describe('reading a notice list answer', () => {
  it('needs items, total and unread, and leaves out rows that are no notices', () => {
    const list = readNoticeList({ items: [notice('a'), { id: 3 }, null], total: 2, unread: 1 })
    expect(list.items.map((n) => n.id)).toEqual(['a'])
    expect(() => readNoticeList({ items: [], total: 0 })).toThrow('通知数据格式无效')
    expect(() => readNoticeList({ items: [], total: -1, unread: 0 })).toThrow()
  })
})

describe('rich content', () => {
  const doc = {
    type: 'doc',
    content: [
      { type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: '日报' }] },
      {
        type: 'paragraph',
        content: [
          { type: 'text', text: '<img src=x onerror=alert(1)>', marks: [{ type: 'bold' }] },
          { type: 'hardBreak' },
          { type: 'salesAmount' },
          { type: 'mystery' },
        ],
      },
      { type: 'orderedList', attrs: { start: 3 }, content: [{ type: 'listItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: '一' }] }] }] },
      { type: 'bulletList', content: [{ type: 'listItem', content: [{ type: 'paragraph', content: [{ type: 'text', text: '二' }] }] }] },
      { type: 'horizontalRule' },
    ],
  }

  it('renders the nodes as plain elements and text, never as markup', () => {
    const w = mount(RichContent, { props: { doc } })
    expect(w.find('img').exists()).toBe(false)
    expect(w.find('strong').text()).toBe('<img src=x onerror=alert(1)>')
    expect(w.find('h4').text()).toBe('日报')
    expect(w.find('ol').attributes('start')).toBe('3')
    expect(w.findAll('li').map((l) => l.text())).toEqual(['一', '二'])
    expect(w.findAll('.qc-rich__var').map((v) => v.text())).toEqual(['{销售额}', '{mystery}'])
    expect(w.find('br').exists() && w.find('hr').exists()).toBe(true)
  })

  it('renders nothing for a root that is no node, and ignores broken children', () => {
    const empty = mount(RichContent, { props: { doc: 'hello' } })
    expect([empty.text(), empty.find('div').exists()]).toEqual(['', false])
    const w = mount(RichContent, { props: { doc: { type: 'doc', content: [null, 5, { type: 'paragraph', content: 'x' }] } } })
    expect(w.findAll('p')).toHaveLength(1)
  })
})

describe('opening the center at one notice', () => {
  // A list view of `visible` rows: a row can reach the top only with enough rows below it.
  function setup(total: number, visible = 8) {
    const all = Array.from({ length: total }, (_, i) => notice(`n${i}`))
    const deps = {
      load: vi.fn(async (page: number, size: number) => ({ items: all.slice((page - 1) * size, page * size), total, unread: total })),
      markRead: vi.fn(async () => undefined),
      markAllRead: vi.fn(async () => undefined),
      changed: vi.fn(),
      showError: vi.fn(),
      now: () => new Date('2026-12-20T10:00:00Z'),
    } satisfies CenterDeps
    const center = createCenter(deps)
    let open = true
    const view = {
      placed: [] as number[],
      shown: () => open,
      close: () => (open = false),
      async bringToTop(id: string) {
        const at = center.state.items.findIndex((n) => n.id === id)
        const top = Math.min(at, center.state.items.length - visible)
        view.placed.push(top)
        return top === at
      },
    }
    return { deps, center, view }
  }

  it.each([
    // id, total, pages loaded, the row index at the top of the view at the end
    ['n3', 50, 1, 3],
    ['n17', 50, 2, 17], // low on page 1: page 2 is needed before it can be at the top
    ['n45', 50, 3, 42], // on page 3, the last: too few rows below it, so it ends as high as it gets
  ])('%s of %i notices ends at the top', async (id, total, pages, top) => {
    const { deps, center, view } = setup(total)
    expect(await center.openAt(id, { bringToTop: () => view.bringToTop(id), shown: view.shown })).toBe(true)
    expect(deps.load).toHaveBeenCalledTimes(pages)
    expect(view.placed.at(-1)).toBe(top)
    expect([...center.state.expanded]).toEqual([id])
    expect(deps.markRead).toHaveBeenCalledWith(id)
  })

  it('is placed again after a load the scrolling started', async () => {
    const { center, view } = setup(50)
    const order: string[] = []
    const ok = await center.openAt('n17', {
      shown: view.shown,
      async bringToTop() {
        order.push(`place ${center.state.items.length}`)
        if (center.state.items.length === 20) void center.loadMore() // the list's scroll handler
        return view.bringToTop('n17')
      },
    })
    expect(ok).toBe(true)
    expect(order).toEqual(['place 20', 'place 40'])
    expect(view.placed.at(-1)).toBe(17)
  })

  it('marks nothing for a notice not listed or a center closed meanwhile', async () => {
    const missing = setup(30)
    expect(await missing.center.openAt('gone', { bringToTop: async () => true, shown: missing.view.shown })).toBe(false)
    expect(missing.deps.load).toHaveBeenCalledTimes(2)
    const closed = setup(30)
    closed.view.close()
    expect(await closed.center.openAt('n2', { bringToTop: async () => true, shown: closed.view.shown })).toBe(false)
    expect(closed.deps.markRead).not.toHaveBeenCalled()
  })
})
