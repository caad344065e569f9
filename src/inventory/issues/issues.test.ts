import { describe, expect, it } from 'vitest'
import {
  chooseType,
  correctionError,
  createSyncGate,
  fillError,
  fillItems,
  fillNeeds,
  groupIssues,
  issueTabs,
  keepAllCount,
  keepAllText,
  linkChoices,
  mergeValues,
} from './issues'
import type { AccountIssue, IssueAccount } from './types'

describe('the synchronisation prompt', () => {
  it('opens on growth only, and a drop lowers what it remembers', () => {
    const gate = createSyncGate()
    // the first check after start opens when own-sync issues already exist
    expect([3, 3, 2, 2, 4, 0, 1].map((n) => gate.check(n))).toEqual([true, false, false, false, true, false, true])
    expect(gate.remembered).toBe(1)
  })
  it('stays shut while nothing was found', () => {
    const gate = createSyncGate()
    expect(gate.check(0)).toBe(false)
  })
})

describe('tabs and keep-all', () => {
  const summary = { counts: { 信息冲突: 0, 疑似重复: 2, 待补录: 1 }, total: 3 }
  it('shows the types with issues plus the current one, and moves off an emptied type', () => {
    expect(issueTabs(summary, '信息冲突')).toEqual(['信息冲突', '疑似重复', '待补录'])
    expect(chooseType(summary, '信息冲突')).toBe('疑似重复')
    expect(chooseType(summary, '待补录')).toBe('待补录')
  })
  it('offers keep-all only for issues other than 待补录 and says those remain', () => {
    expect(keepAllCount({ counts: { 待补录: 4 }, total: 4 })).toBe(0)
    expect(keepAllCount(summary)).toBe(2)
    expect(keepAllText(summary)).toMatch(/^2 项一并处理：.*处理后不再提醒，待补录仍需逐个补录$/)
  })
})

describe('the merge choices', () => {
  const a = (id: string, costPrice: string | null, accountTypeName: string): IssueAccount => ({ id, number: id, costPrice, accountTypeName })
  it('keeps the only price without a choice and the main account where both have a value', () => {
    expect(mergeValues([a('A', '420.00', 'QQ'), a('B', null, '微信')], 'B', {})).toEqual({ costPrice: 'A', accountType: 'B' })
    expect(mergeValues([a('A', '420.00', 'QQ'), a('B', null, '微信')], 'B', { accountTypeName: 'A' })).toEqual({
      costPrice: 'A',
      accountType: 'A',
    })
    expect(mergeValues([a('A', '1.00', 'QQ'), a('B', '1.00', 'QQ')], 'A', {})).toEqual({})
  })
})

describe('the fill', () => {
  const issue = (id: string, fields: ('acquiredAt' | 'costPrice')[], extra: Partial<AccountIssue> = {}): AccountIssue => ({
    id,
    type: '待补录',
    status: '待处理',
    fields,
    account: { id: `acc-${id}`, number: id, costPrice: fields.includes('costPrice') ? null : '1.00', acquiredAt: null },
    ...extra,
  })
  it('gives each account only what it lacks and leaves out those receiving nothing', () => {
    const shelved = issue('s', ['acquiredAt'], { recommend: { acquiredAt: '2026-01-01T00:00:00Z' } })
    const items = fillItems([issue('p', ['costPrice']), issue('t', ['acquiredAt']), shelved], {
      costPrice: '12.5',
      acquiredAt: '',
      useShelvedAt: true,
    })
    expect(items).toEqual([
      { accountId: 'acc-p', costPrice: '12.5' },
      { accountId: 'acc-s', useShelvedAt: true },
    ])
    expect(fillItems([issue('t', ['acquiredAt'])], { costPrice: '', acquiredAt: '2026-02-01T00:00:00Z', useShelvedAt: true })).toEqual([
      { accountId: 'acc-t', acquiredAt: '2026-02-01T00:00:00Z' },
    ])
  })
})

describe('the grouped list', () => {
  it('groups one account and product together and keeps others apart', () => {
    const base = { type: '信息冲突' as const, status: '待处理', channel: 'pangxie', storeName: '星河旗舰店' }
    const acc = { id: 'a1', number: 'A001', gameName: '王者荣耀' }
    const groups = groupIssues([
      { ...base, id: '1', account: acc, externalCode: 'PX1', field: 'loginAccount' },
      { ...base, id: '2', account: acc, externalCode: 'PX1', field: 'serverId' },
      { ...base, id: '3', account: acc, externalCode: 'PX2', field: 'serverId' },
    ])
    expect(groups.map((g) => g.issues.length)).toEqual([2, 1])
    expect(groups[0]?.line).toBe('王者荣耀 · 星河旗舰店 · PX1')
  })
})

describe('the fill dialog', () => {
  const lacking = (fields: ('acquiredAt' | 'costPrice')[], recommend?: string): AccountIssue => ({
    id: fields.join(),
    type: '待补录',
    status: '待处理',
    fields,
    recommend: recommend ? { acquiredAt: recommend } : null,
    account: { id: 'a', number: 'A1', costPrice: fields.includes('costPrice') ? null : '5.00', acquiredAt: null },
  })
  it('asks only for what some account lacks, and offers the listing time only where there is one', () => {
    const onlyTime = fillNeeds([lacking(['acquiredAt'])])
    expect([onlyTime.lacksCost, onlyTime.lacksTime, onlyTime.shelvable.length]).toEqual([false, true, 0])
    const mixed = fillNeeds([lacking(['costPrice']), lacking(['acquiredAt'], '2026-01-01T00:00:00Z')])
    expect([mixed.lacksCost, mixed.lacksTime, mixed.shelvable.length]).toEqual([true, true, 1])
  })
  it.each([
    [{ costPrice: '', acquiredAt: '', useShelvedAt: false, reason: '' }, '请填写回收价或入库时间'],
    [{ costPrice: '1.234', acquiredAt: '', useShelvedAt: false, reason: '' }, '金额最多两位小数'],
    [{ costPrice: '12345678901', acquiredAt: '', useShelvedAt: false, reason: '' }, '金额最多两位小数'],
    [{ costPrice: '0', acquiredAt: '', useShelvedAt: false, reason: 'x'.repeat(201) }, '最多 200 字'],
    [{ costPrice: '0', acquiredAt: '', useShelvedAt: false, reason: 'x'.repeat(200) }, ''],
    [{ costPrice: ' ', acquiredAt: '', useShelvedAt: true, reason: '' }, ''],
    [{ costPrice: '', acquiredAt: '2026-01-01T08:00:00+08:00', useShelvedAt: false, reason: '' }, ''],
  ])('refuses %j with "%s"', (input, message) => {
    expect(fillError(input)).toBe(message)
  })
})

describe('the correction dialog', () => {
  it.each([
    ['costPrice', '', '请填写回收价'],
    ['costPrice', '  ', '请填写回收价'],
    ['costPrice', '10.001', '金额最多两位小数'],
    ['costPrice', '10.5', ''],
    ['loginAccount', '', '请填写修正后的值'],
    ['accountType', 'AZQQ', ''],
  ])('%s "%s" gives "%s"', (field, value, message) => {
    expect(correctionError(field, value)).toBe(message)
  })
})

describe('the link dialog', () => {
  it('lists each account once: candidates of either shape first with their basis, then search results', () => {
    const choices = linkChoices(
      [
        { accountId: 'a1', number: 'A001', basis: '游戏账号相同' },
        { account: { id: 'a2', number: 'A002', status: '已售出', loginAccount: 'qq-1' }, basis: '同游戏账号的历史账号' },
        { accountId: 'a1', number: 'A001', basis: '商家编码相同' },
      ],
      [
        { id: 'a2', number: 'A002' },
        { id: 'a3', number: 'A003', loginAccount: '', accountTypeName: '安卓QQ', serverName: 'QQ1区', status: '待上架' },
      ],
    )
    expect(choices).toEqual([
      { id: 'a1', number: 'A001', line: '', basis: '游戏账号相同' },
      { id: 'a2', number: 'A002', line: 'qq-1 · 已售出', basis: '同游戏账号的历史账号' },
      { id: 'a3', number: 'A003', line: '无游戏账号 · 安卓QQ · QQ1区 · 待上架', basis: '搜索结果' },
    ])
  })
})
