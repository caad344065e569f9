import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  buildNativeMenu,
  createNativeMenuRebuilder,
  PENDING_ACCOUNTS_PATH,
  type NativeItem,
  type NativeMenu,
  type NativeMenuState,
} from './native-menu'
import type { MenuNode } from './menu-tree'

const TREE: MenuNode[] = [
  { type: 'item', id: 'tenant.workbench', label: '工作台', path: '/workbench' },
  { type: 'item', id: 'tenant.accounts', label: '账号管理', path: '/accounts' },
  {
    type: 'group',
    id: 'g',
    label: '运维',
    children: [{ type: 'submenu', id: 's', label: '日志', children: [{ type: 'item', id: 'l', label: '操作日志', path: '/logs' }] }],
  },
]

function state(over: Partial<NativeMenuState> = {}): NativeMenuState {
  return {
    signedIn: true,
    version: '1.2.3',
    canSwitchWorkspace: true,
    tenantKind: true,
    workspaces: {
      loading: false,
      loadFailed: false,
      platform: { roleName: '运营' },
      tenants: [{ tenantId: 't2', name: '二号商行', roleName: '管理员' }],
    },
    blocked: false,
    pending: false,
    tree: TREE,
    canVisit: () => true,
    ...over,
  }
}

/** Labels of a menu, separators as "—", submenus as nested lists. */
function labels(items: NativeItem[]): unknown[] {
  return items.map((i) => (i.kind === 'separator' ? '—' : i.kind === 'submenu' ? { [i.label]: labels(i.items) } : i.label))
}
const menu = (menus: NativeMenu[], label: string) => menus.find((m) => m.label === label)
const find = (items: NativeItem[], label: string): NativeItem | undefined => {
  for (const i of items) {
    if (i.kind !== 'separator' && i.label === label) return i
    if (i.kind === 'submenu') {
      const hit = find(i.items, label)
      if (hit) return hit
    }
  }
  return undefined
}

describe('native menu model', () => {
  it('signed in: every menu in order with the switch submenu and the filtered tree', () => {
    const m = buildNativeMenu(state())
    expect(m.map((x) => x.label)).toEqual(['晴川号商工作台', '编辑', '前往', '显示', '窗口'])
    expect(labels(menu(m, '晴川号商工作台')!.items)).toEqual([
      '关于晴川号商工作台',
      '检查更新…',
      '—',
      { 切换身份: ['返回平台（运营）', '二号商行（管理员）'] },
      '个人资料',
      '—',
      '服务',
      '—',
      '隐藏晴川号商工作台',
      '隐藏其他',
      '全部显示',
      '—',
      '退出登录',
      '退出晴川号商工作台',
    ])
    expect(labels(menu(m, '前往')!.items)).toEqual([
      '工作台',
      '快速搜索…',
      '后退',
      '前进',
      '—',
      '账号管理',
      '待上架账号',
      '—',
      '工作台',
      '账号管理',
      { 运维: [{ 日志: ['操作日志'] }] },
    ])
    expect(find(menu(m, '前往')!.items, '待上架账号')).toMatchObject({ action: { type: 'navigate', path: PENDING_ACCOUNTS_PATH } })
    expect(find(menu(m, '前往')!.items, '后退')).toMatchObject({ accelerator: 'Command+[' })
    expect(labels(menu(m, '显示')!.items)).toEqual(['切换侧边栏', '—', '进入全屏幕'])
    expect(labels(menu(m, '窗口')!.items)).toEqual(['最小化', '缩放', '—', '全部置于顶层'])
  })

  it('signed out: no switch, profile, sign-out, 前往 or 显示', () => {
    const m = buildNativeMenu(state({ signedIn: false }))
    expect(m.map((x) => x.label)).toEqual(['晴川号商工作台', '编辑', '窗口'])
    expect(labels(m[0]!.items)).toEqual([
      '关于晴川号商工作台',
      '检查更新…',
      '—',
      '服务',
      '—',
      '隐藏晴川号商工作台',
      '隐藏其他',
      '全部显示',
      '—',
      '退出晴川号商工作台',
    ])
    expect(m[0]!.items[0]).toMatchObject({ role: 'about', version: '1.2.3' })
  })

  it.each([
    ['loading', { loading: true, loadFailed: false, platform: null, tenants: [] }, ['正在加载身份']],
    ['failed', { loading: false, loadFailed: true, platform: null, tenants: [] }, ['身份加载失败']],
    ['empty', { loading: false, loadFailed: false, platform: null, tenants: [] }, ['暂无可切换身份']],
    [
      'no role name',
      { loading: false, loadFailed: false, platform: null, tenants: [{ tenantId: 'a', name: '甲', roleName: '' }] },
      ['甲'],
    ],
  ])('switch submenu while %s', (_n, workspaces, expected) => {
    const m = buildNativeMenu(state({ workspaces }))
    expect(find(m[0]!.items, '切换身份')).toMatchObject({ kind: 'submenu' })
    expect(labels((find(m[0]!.items, '切换身份') as Extract<NativeItem, { kind: 'submenu' }>).items)).toEqual(expected)
  })

  it('offers 返回平台 only in a tenant workspace, and leaves out what may not be visited', () => {
    const m = buildNativeMenu(
      state({ tenantKind: false, tree: [], canVisit: (p) => p !== '/workbench' && p !== PENDING_ACCOUNTS_PATH }),
    )
    expect(find(m[0]!.items, '返回平台（运营）')).toBeUndefined()
    expect(labels(menu(m, '前往')!.items)).toEqual(['快速搜索…', '后退', '前进', '—', '账号管理'])
    const none = buildNativeMenu(state({ canSwitchWorkspace: false, tree: [], canVisit: () => false }))
    expect(find(none[0]!.items, '切换身份')).toBeUndefined()
    expect(labels(menu(none, '前往')!.items)).toEqual(['快速搜索…', '后退', '前进'])
  })

  it('disables switching while blocked and sign-out while pending', () => {
    const m = buildNativeMenu(state({ blocked: true, pending: true }))
    expect(find(m[0]!.items, '切换身份')).toMatchObject({ enabled: false })
    expect(find(m[0]!.items, '二号商行（管理员）')).toMatchObject({ enabled: false })
    expect(find(m[0]!.items, '退出登录')).toMatchObject({ enabled: false })
    const free = buildNativeMenu(state())
    expect(find(free[0]!.items, '退出登录')).toMatchObject({ enabled: true })
  })
})

describe('native menu rebuilder', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('folds a burst into one build per 100 ms with the latest state', async () => {
    const install = vi.fn(async (m: NativeMenu[]) => m.length)
    const r = createNativeMenuRebuilder({ install, release: vi.fn() })
    r.request(() => buildNativeMenu(state()))
    r.request(() => buildNativeMenu(state({ signedIn: false })))
    await vi.advanceTimersByTimeAsync(0)
    expect(install).toHaveBeenCalledTimes(1)
    expect(install.mock.calls[0]![0]).toHaveLength(3)
    r.request(() => buildNativeMenu(state()))
    await vi.advanceTimersByTimeAsync(99)
    expect(install).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(install).toHaveBeenCalledTimes(2)
    expect(r.builds).toBe(2)
  })

  it('releases the previous menu after its successor is in place, and a build that was overtaken', async () => {
    const resolvers: Array<(h: string) => void> = []
    const install = vi.fn(() => new Promise<string>((res) => resolvers.push(res)))
    const release = vi.fn()
    const r = createNativeMenuRebuilder({ install, release })
    r.request(() => [])
    await vi.advanceTimersByTimeAsync(0)
    resolvers[0]!('first')
    await vi.advanceTimersByTimeAsync(0)
    expect(release).not.toHaveBeenCalled()

    r.request(() => [])
    await vi.advanceTimersByTimeAsync(100)
    r.request(() => [])
    await vi.advanceTimersByTimeAsync(100)
    expect(install).toHaveBeenCalledTimes(3)
    // the third finishes first; the second, overtaken, is thrown away when it arrives
    resolvers[2]!('third')
    await vi.advanceTimersByTimeAsync(0)
    expect(release).toHaveBeenCalledWith('first')
    resolvers[1]!('second')
    await vi.advanceTimersByTimeAsync(0)
    expect(release).toHaveBeenCalledWith('second')
    expect(release).not.toHaveBeenCalledWith('third')
  })

  it('ignores a failed build and keeps the menu in place', async () => {
    const release = vi.fn()
    const install = vi.fn().mockResolvedValueOnce('ok').mockRejectedValueOnce(new Error('no')).mockResolvedValue('next')
    const r = createNativeMenuRebuilder<string>({ install, release })
    r.request(() => [])
    await vi.advanceTimersByTimeAsync(0)
    r.request(() => [])
    await vi.advanceTimersByTimeAsync(100)
    expect(release).not.toHaveBeenCalled()
    r.request(() => [])
    await vi.advanceTimersByTimeAsync(100)
    expect(release).toHaveBeenCalledWith('ok')
  })
})
