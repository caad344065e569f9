import { describe, expect, it } from 'vitest'
import type { SavedView } from '../types'
import { checkViewName, dropOrder, matchedView, renameView, reorderTab, saveView, suggestedName, nameError, newViewId } from './views'

const view = (id: string, tab: string, name: string, filters: Record<string, string>, columns?: string[]): SavedView => ({
  id,
  tab,
  name,
  filters,
  ...(columns ? { columns } : {}),
})

describe('saved views', () => {
  const views = [
    view('1', 'manage', '王者', { gameId: 'g1', sortBy: 'number' }),
    view('2', 'recovery', '王者', { gameId: 'g1' }),
    view('3', 'manage', '高价', { minPrice: '500' }, ['number', 'game']),
  ]

  it('matches ignoring sort and key order, columns as a set', () => {
    expect(matchedView(views, 'manage', { sortOrder: 'asc', gameId: 'g1' }, [])?.id).toBe('1')
    expect(matchedView(views, 'manage', { minPrice: '500' }, ['game', 'number'])?.id).toBe('3')
    expect(matchedView(views, 'manage', { minPrice: '500' }, ['game'])).toBeUndefined()
    expect(matchedView(views, 'manage', { gameId: 'g1', q: 'x' }, [])).toBeUndefined()
  })

  it('saving under a name of the same tab overwrites that view; other tabs are separate', () => {
    const { views: next, saved } = saveView(views, 'manage', ' 王者 ', { gameId: 'g2' }, ['number'], 'new')
    expect(saved.id).toBe('1')
    expect(next).toHaveLength(3)
    expect(next[0]).toEqual(view('1', 'manage', '王者', { gameId: 'g2' }, ['number']))
    expect(next[1]).toBe(views[1])
    const appended = saveView(views, 'recovery', '高价', { minPrice: '1' }, undefined, 'new')
    expect(appended.views.map((v) => v.id)).toEqual(['1', '2', '3', 'new'])
  })

  it('renaming to a name used in the tab is refused', () => {
    expect(renameView(views, '3', '王者')).toEqual({ ok: false, message: '已有同名的常用筛选' })
    const ok = renameView(views, '2', '高价')
    expect(ok.ok && ok.views[1]!.name).toBe('高价')
    expect(renameView(views, '3', '   ')).toEqual({ ok: false, message: '请填写名称' })
    expect(nameError('一二三四五六七八九十一二三四五六七八九十一')).toBe('最多 20 个字')
  })

  it.each([
    ['save', 'manage', '  王者 ', undefined, { warning: '已有同名的常用筛选，保存后覆盖它的条件和表头列' }],
    ['save', 'recovery', '高价', undefined, {}],
    ['rename', 'manage', '王者', '3', { error: '已有同名的常用筛选' }],
    ['rename', 'manage', '王者', '1', {}],
    ['save', 'manage', ' ', undefined, { error: '请填写名称' }],
    ['save', 'manage', '新的', undefined, {}],
  ] as const)('naming with %s on %s as %j (except %s) says %j', (mode, tab, name, except, expected) => {
    expect(checkViewName(views, tab, name, mode, except)).toEqual(expected)
  })

  it.each([
    ['A', 'C', ['B', 'C', 'A']],
    ['C', 'A', ['C', 'A', 'B']],
    ['B', 'C', ['A', 'C', 'B']],
    ['B', 'B', ['A', 'B', 'C']],
    ['X', 'A', ['A', 'B', 'C']],
  ])('dropping %s on %s orders %j', (from, target, order) => {
    expect(dropOrder(['A', 'B', 'C'], from, target)).toEqual(order)
  })

  it('reorders one tab in place, others untouched', () => {
    expect(reorderTab(views, 'manage', ['3', '1']).map((v) => v.id)).toEqual(['3', '2', '1'])
  })

  it('suggests names from chip texts, cut to 20 characters, and makes ids from time and 6 random characters', () => {
    expect(suggestedName([])).toBe('常用筛选')
    expect(suggestedName(['游戏：王者荣耀', '报价：≥ 200', '实名状态：可二次'])).toBe('游戏：王者荣耀 · 报价：≥ 200 ·')
    expect(newViewId(36 ** 3, () => 0.5)).toBe('1000' + 'iiiiii')
  })
})
