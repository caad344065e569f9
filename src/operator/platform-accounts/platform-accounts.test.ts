import { describe, expect, it } from 'vitest'
import type { PlatformAccount } from '../types'
import { adoptAccountsQuery, listingText, resetContent, resetMessage, resetTitle } from './platform-accounts'

const row = (counts: Partial<PlatformAccount>): PlatformAccount => ({
  tenantId: 't1', tenantName: '星河', id: 'a1', number: 'A00001', gameName: '王者荣耀', gameIconUrl: '', accountTypeName: '',
  serverName: '', loginAccount: 'qq1', status: '已上架', accountStatus: '正常', listingCount: 0, taskCount: 0,
  activeTaskCount: 0, profileScreenshotCount: 0, updatedAt: '', ...counts,
})

describe('tenant accounts', () => {
  it.each([
    [{}, '—'],
    [{ listingCount: 2 }, '店铺记录 2'],
    [{ listingCount: 2, taskCount: 3, profileScreenshotCount: 1 }, '店铺记录 2 · 任务 3 · 平台资料截图 1'],
    [{ taskCount: 3, activeTaskCount: 1 }, '任务 3（进行中任务 1）'],
  ])('listing text of %j', (counts, text) => {
    expect(listingText(row(counts))).toBe(text)
  })

  it('says what exists in the reset confirmation', () => {
    const r = row({ listingCount: 2, taskCount: 1, activeTaskCount: 1 })
    expect(resetTitle(r)).toBe('复位星河的账号A00001？')
    expect(resetContent(r)).toContain('；当前有 店铺记录 2 · 任务 1（进行中任务 1）。账号、密码、属性和操作日志保留')
    expect(resetContent(row({}))).toContain('；当前没有店铺记录、任务和平台资料截图。')
  })

  it('reports the task count only when tasks were cleared', () => {
    expect(resetMessage('A00001', { listings: 2, screenshots: 1, tasks: 3, clearTasks: true })).toBe(
      '已复位A00001，删除店铺记录 2 条、截图 1 张，清空任务 3 条',
    )
    expect(resetMessage('A00001', { listings: 0, screenshots: 0, tasks: 0, clearTasks: false })).toBe(
      '已复位A00001，删除店铺记录 0 条、截图 0 张',
    )
  })

  it('takes the keyword and tenant from the address only when a keyword is there', () => {
    expect(adoptAccountsQuery({ keyword: ' A00007 ', tenantId: 't_yunfan' })).toEqual({
      tab: 'all', filters: { keyword: 'A00007', tenantId: 't_yunfan' }, query: {},
    })
    expect(adoptAccountsQuery({ tenantId: 't_yunfan' })).toBeNull()
  })
})
