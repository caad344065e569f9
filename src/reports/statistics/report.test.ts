import { describe, expect, it } from 'vitest'
import {
  appliedQuery, groupCaptions, heatLevel, hiddenColumnsKey, normaliseBands, permittedColumns, readHiddenColumns, REPORT_COLUMNS,
  reportCards, startsGroup, storeShares, tabFromQuery, tablePanels, vendorOptions, writeHiddenColumns,
} from './report'
import type { AnalysisTable, ReportAnswer } from '../types'

const answer: ReportAnswer = {
  rows: [
    { key: 'd1', label: '03-01', refundAmount: '10.00', compensationAmount: '5.00', stockCount: 9 },
    { key: 'd2', label: '03-02', refundAmount: null, compensationAmount: '1.00', stockCount: 7 },
  ],
  total: {
    key: 'total', label: '合计', recoveryCount: 4, recoveryCost: '400.00', avgRecoveryCost: '100.00', salesCount: 2, salesAmount: '500.00',
    refundAmount: '10.00', compensationAmount: '6.00', stockCount: 7, inTransitCount: 2, storeSales: { s1: '100.00', s2: '300.00' },
  },
  stores: [{ id: 's1', name: '一店' }, { id: 's2', name: '二店' }, { id: 's3', name: '三店' }],
}

describe('the business report', () => {
  it('shows six cards with the cost permission and the four plain ones without, the recovery note only with cost', () => {
    expect(reportCards(answer, true).map((c) => c.label)).toEqual(['收号', '销售额', '毛利', '净利润', '现金流', '退款'])
    const plain = reportCards(answer, false)
    expect(plain.map((c) => c.label)).toEqual(['收号', '销售额', '退款', '期末库存'])
    expect(plain[0]!.note).toBe('')
    expect(reportCards(answer, true)[0]!.note).toBe('回收价 ¥400.00')
    expect(plain[3]).toMatchObject({ value: '7', note: '在途 2 个', spark: [9, 7] })
  })

  it('adds compensation to refunds in the refund card, listing both in its note', () => {
    const refund = reportCards(answer, false).find((c) => c.key === 'refundAmount')!
    expect(refund).toMatchObject({ value: '¥16.00', spark: [15, 1], note: '退款 ¥10.00 · 赔偿 ¥6.00', sparkLabels: ['03-01', '03-02'] })
  })

  it('orders stores by their share of sales, a store without sales at 0', () => {
    expect(storeShares(answer)).toEqual([
      { id: 's2', name: '二店', amount: 300, share: 75 },
      { id: 's1', name: '一店', amount: 100, share: 25 },
      { id: 's3', name: '三店', amount: 0, share: 0 },
    ])
    expect(storeShares({ ...answer, total: { key: 'total', label: '' } }).every((s) => s.share === 0)).toBe(true)
    expect(reportCards({ ...answer, total: { key: 'total', label: '' } }, false)[2]!.value).toBe('—')
  })

  it('never offers a cost column without the permission', () => {
    const keys = permittedColumns(false).map((c) => c.key)
    expect(keys).toEqual(['recoveryCount', 'salesCount', 'salesAmount', 'avgSale', 'refundAmount', 'refundCount', 'compensationAmount', 'stockCount', 'inTransitCount'])
    expect(permittedColumns(true)).toHaveLength(REPORT_COLUMNS.length)
  })

  it('drops the caption of a fully hidden group and spans the stores', () => {
    const visible = permittedColumns(true).filter((c) => c.group !== 'profit' && c.key !== 'avgSale')
    expect(groupCaptions(visible, 2).map((g) => [g.title, g.span])).toEqual([['回收', 3], ['销售', 2], ['退款', 3], ['库存', 4], ['各店铺销售额', 2]])
    expect(groupCaptions(visible, 0).map((g) => g.title)).not.toContain('各店铺销售额')
    expect([startsGroup(visible, 0), startsGroup(visible, 1), startsGroup(visible, 3)]).toEqual([true, false, true])
  })

  it('keeps hidden columns per user and reads broken content as none', () => {
    const store = new Map<string, string>()
    const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) }
    const key = hiddenColumnsKey('a1')
    expect(key).toBe('statistics-report:hidden-columns:a1')
    writeHiddenColumns(storage, key, ['avgSale'])
    expect(readHiddenColumns(storage, key)).toEqual(['avgSale'])
    expect(readHiddenColumns(storage, hiddenColumnsKey('a2'))).toEqual([])
    store.set(key, '{not json')
    expect(readHiddenColumns(storage, key)).toEqual([])
    store.set(key, '{"a":1}')
    expect(readHiddenColumns(storage, key)).toEqual([])
  })
})

describe('the statistics filters and analyses', () => {
  it('opens the tab named in the address, else the report', () => {
    expect([tabFromQuery('stock'), tabFromQuery('nope'), tabFromQuery(undefined)]).toEqual(['stock', 'report', 'report'])
  })

  it('applies ids as text and leaves empty values out', () => {
    expect(appliedQuery({ from: '2026-01-01', to: '2026-01-07', gameId: 3, vendor: '', employeeId: null })).toEqual({ from: '2026-01-01', to: '2026-01-07', gameId: '3' })
  })

  it('lists each vendor once, trimmed, in Chinese order', () => {
    expect(vendorOptions([{ vendor: ' 网易 ' }, { vendor: '米哈游' }, { vendor: '网易' }, { vendor: '' }, {}]).map((o) => o.value)).toEqual(['米哈游', '网易'])
  })

  it.each([['500， 1000', '500,1000'], [' 200 ,300，400 ', '200,300,400'], ['', '']])('bands %j are sent as %j', (text, want) => expect(normaliseBands(text)).toBe(want))

  it.each([[0, 10, 0], [3, 0, 0], [1, 10, 1], [5, 10, 3], [10, 10, 5], [11, 10, 5]])('count %d of max %d is level %d', (c, max, want) => expect(heatLevel(c, max)).toBe(want))

  it('gathers grouped tables into one panel in answer order and sizes single ones', () => {
    const t = (key: string, extra: Partial<AnalysisTable> = {}): AnalysisTable => ({ key, title: key, columns: [], rows: [], ...extra })
    const panels = tablePanels([t('age'), t('a', { group: 'g', groupTitle: '组' }), t('pl'), t('b', { group: 'g', groupTitle: '别' }), t('x', { group: 'h' })])
    expect(panels.map((p) => [p.title, p.span, p.tables.map((x) => x.key)])).toEqual([
      ['age', 6, ['age']],
      ['组', 12, ['a', 'b']],
      ['pl', 8, ['pl']],
      ['x', 12, ['x']],
    ])
  })
})
