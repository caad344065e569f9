import { describe, expect, it } from 'vitest'
import {
  agentLine, canReissue, detailText, downloadName, keepStoreOfTenant, mergeEntries, sizeText, tenantTasksQuery, tenantTasksSchema, toNdjson, utf8Base64,
} from './rules'
import type { AgentRow, LogEntry } from './types'

const entry = (id: string, at: number, extra: Partial<LogEntry> = {}): LogEntry => ({
  id, at, level: 'info', source: 'task', message: `m${id}`, detail: '', code: '', deviceName: '机', fields: {}, ...extra,
})

describe('log entries', () => {
  it('merges the files newest first, interleaved by time, each entry keeping its file', () => {
    const merged = mergeEntries([
      { file: 'a', items: [entry('a1', 1000), entry('a2', 3000)] },
      { file: 'b', items: [entry('b1', 2000), entry('b2', 4000)] },
    ])
    expect(merged.map((e) => `${e.file}:${e.id}`)).toEqual(['b:b2', 'a:a2', 'b:b1', 'a:a1'])
  })

  it('writes one JSON object per line, texts with line breaks and Chinese included', () => {
    const entries = [entry('1', 1, { detail: '第一行\n第二行', fields: { k: 'v' } }), entry('2', 2)]
    const text = toNdjson(entries)
    const lines = text.split('\n').filter(Boolean)
    expect(lines).toHaveLength(2)
    expect(lines.map((l) => JSON.parse(l))).toEqual(entries)
    expect(new TextDecoder().decode(Uint8Array.from(atob(utf8Base64(text)), (c) => c.charCodeAt(0)))).toBe(text)
  })

  it.each([
    ['星河数码', 'login-1.ndjson', '星河数码-login-1.ndjson'],
    ['../星/河:数*码', 'a.ndjson', '星河数码-a.ndjson'],
    ['', 'a.ndjson', 't_xinghe-a.ndjson'],
    [undefined, 'a.ndjson', 't_xinghe-a.ndjson'],
  ])('names the download of %j %j as %j', (company, file, name) => {
    expect(downloadName(company, 't_xinghe', file)).toBe(name)
  })

  it.each([[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB']])('shows %i bytes as %s', (n, text) => {
    expect(sizeText(n)).toBe(text)
  })
})

describe('tasks and machines', () => {
  it.each([
    ['同步账号', '失败', {}, true],
    ['同步账号', '部分失败', { 失败: 1 }, false],
    ['上架', '部分失败', { 成功: 1, 失败: 1 }, true],
    ['下架', '成功', { 成功: 2 }, false],
    ['翻新', '排队', { 待人工: 1, 排队: 1 }, true],
  ])('%s in %s with %j may be reissued: %s', (type, status, counts, may) => {
    expect(canReissue({ type, status, counts })).toBe(may)
  })

  it('counts only the non-zero states, and a sync by its summary', () => {
    expect(detailText({ type: '上架', summary: null, counts: { 成功: 2, 失败: 0, 待人工: 1 } })).toBe('成功 2 · 待人工 1')
    expect(detailText({ type: '上架', summary: null, counts: {} })).toBe('—')
    expect(detailText({ type: '同步账号', summary: { done: 3, total: 5, failed: 1 }, counts: {} })).toBe('已处理 3/5，失败 1')
    expect(detailText({ type: '同步账号', summary: null, counts: {} })).toBe('—')
  })

  it('describes a machine never seen, online, and offline with or without its last contact', () => {
    const row = (agent: AgentRow['agent']): AgentRow => ({ tenantId: 't', tenantName: 'T', agent, logUpload: null })
    expect(agentLine(row(null))).toBe('尚未有登录机上线')
    expect(agentLine(row({ online: true, deviceName: 'PC', userName: '小王', lastSeenAt: null }))).toBe('PC · 在线 · 小王')
    expect(agentLine(row({ online: false, deviceName: 'PC', userName: '', lastSeenAt: null }))).toBe('PC · 离线')
    expect(agentLine(row({ online: false, deviceName: 'PC', userName: '', lastSeenAt: '2026-12-20T02:03:04Z' }))).toMatch(/^PC · 离线 · 上次在线 2026-12-\d\d \d\d:03:04$/)
  })

  const stores = [{ id: 's1', name: 'A', tenantId: 't1' }, { id: 's2', name: 'B', tenantId: 't2' }]

  it('offers every store under its company, or only the chosen company’s stores', () => {
    const tenants = [{ id: 't1', name: '星河' }, { id: 't2', name: '云帆' }]
    const storeOptions = (tenantId?: string) => tenantTasksSchema({ tenants, stores }, tenantId).find((i) => i.field === 'storeId')?.options
    expect(storeOptions()).toEqual([{ value: 's1', label: '星河 · A' }, { value: 's2', label: '云帆 · B' }])
    expect(storeOptions('t2')).toEqual([{ value: 's2', label: 'B' }])
    expect(tenantTasksQuery({ keyword: '  PT1 ', type: '', page: 2 })).toEqual({ keyword: 'PT1', page: 2 })
  })

  it('drops a store of another company when the company changes', () => {
    expect(keepStoreOfTenant({ tenantId: 't2', storeId: 's1' }, stores)).toEqual({ tenantId: 't2' })
    expect(keepStoreOfTenant({ tenantId: 't1', storeId: 's1' }, stores)).toEqual({ tenantId: 't1', storeId: 's1' })
    expect(keepStoreOfTenant({ storeId: 's1' }, stores)).toEqual({ storeId: 's1' })
  })
})
