import { describe, expect, it } from 'vitest'
import { isResolved, resolutionsBody, rowsToImport, setActions, unresolvedCount, type Resolutions } from './import-rules'
import type { ImportPreview, ImportRow, RowStatus } from './types'

const row = (key: string, status: RowStatus, kind?: string): ImportRow => ({
  sheet: 's',
  row: Number(key.replace(/\D/g, '')) || 1,
  key,
  number: '',
  game: '王者荣耀',
  accountType: '',
  server: '',
  loginAccount: key,
  state: '',
  status,
  message: '',
  ...(kind ? { conflict: { kind, targets: [], fields: [], source: { costPrice: null, acquiredAt: null } } } : {}),
})

const preview = (rows: ImportRow[]): ImportPreview => ({ total: rows.length, counts: {}, missing: [], sensitive: 0, rows })

describe('a conflict counts as resolved', () => {
  const many = row('m1', '冲突', '命中多个')
  const dup = row('d1', '冲突', '文件内重复')
  it.each([
    ['without an action', dup, {}, false],
    ['with an action on an ordinary conflict', dup, { action: 'keep' }, true],
    ['"命中多个" kept without a chosen account', many, { action: 'keep' }, false],
    ['"命中多个" overwritten without a chosen account', many, { action: 'overwrite' }, false],
    ['"命中多个" kept with a chosen account', many, { action: 'keep', accountId: 'a' }, true],
    ['"命中多个" skipped without a choice', many, { action: 'skip' }, true],
  ] as const)('%s', (_, r, res, expected) => {
    expect(isResolved(r, res)).toBe(expected)
  })
})

describe('rows to import', () => {
  const p = preview([
    row('n1', '新建'),
    row('f2', '补全'),
    row('u3', '无变化'),
    row('x4', '失败'),
    row('i5', '已导入'),
    row('l6', '待关联'),
    row('c7', '冲突', '文件内重复'),
    row('c8', '冲突', '文件内重复'),
    row('c9', '冲突', '命中多个'),
  ])

  it('leaves out failed, unchanged and already imported rows, and skipped conflicts', () => {
    const res: Resolutions = { c7: { action: 'skip' }, c8: { action: 'overwrite' }, c9: { action: 'keep', accountId: 'a' } }
    expect(rowsToImport(p, res)).toBe(5) // n1, f2, l6, c8, c9
    expect(unresolvedCount(p, res)).toBe(0)
  })

  it('counts unresolved conflicts until each has what it needs', () => {
    let res: Resolutions = {}
    expect(unresolvedCount(p, res)).toBe(3)
    res = setActions(res, ['c7', 'c8', 'c9'], 'keep')
    expect(unresolvedCount(p, res)).toBe(1) // c9 still lacks its account
    res = { ...res, c9: { ...res.c9, accountId: 'a' } }
    // a bulk change keeps the chosen account
    res = setActions(res, ['c9'], 'overwrite')
    expect(res.c9).toEqual({ action: 'overwrite', accountId: 'a' })
    expect(unresolvedCount(p, res)).toBe(0)
  })

  it('sends only complete resolutions, without an account for a skipped row', () => {
    const res: Resolutions = { c7: { action: 'keep' }, c8: {}, c9: { action: 'skip', accountId: 'a' } }
    expect(resolutionsBody(p, res)).toEqual({ c7: { action: 'keep' }, c9: { action: 'skip' } })
  })
})
