import { describe, expect, it } from 'vitest'
import type { AccountListAnswer } from '../types'
import { flowIconOf } from './status-icons'
import { summaryCounts, summaryItems } from './summary'

const answer = (over: Partial<AccountListAnswer> = {}, stats: Partial<NonNullable<AccountListAnswer['stats']>> = {}): AccountListAnswer => ({
  items: [],
  total: 3,
  totalCost: '240.00',
  totalSellingPrice: '300.00',
  stats: {
    avgStockDays: 4.5,
    expectedProfit: '60.00',
    profitCovered: 2,
    statuses: [
      { status: '待上架', count: 2 },
      { status: '已上架', count: 0 },
    ],
    online: [{ channelId: 'pangxie', channelName: '螃蟹', count: 1 }],
    ...stats,
  },
  ...over,
})

const shape = (items: ReturnType<typeof summaryItems>) => items.map((i) => [i.label, i.value, i.unit, i.tone])

describe('the summary strip', () => {
  it('shows money, stock age and profit with their tones and notes to a holder of the cost right', () => {
    const items = summaryItems(answer(), true)
    expect(shape(items)).toEqual([
      ['库存回收价', '240.00', '元', 'warning'],
      ['库存报价', '300.00', '元', 'primary'],
      ['平均库龄', 4.5, '天', undefined],
      ['预计毛利', '60.00', '元', 'success'],
    ])
    expect(items.map((i) => i.note)).toEqual([
      '有效库存回收价合计',
      '有效库存报价合计',
      '在库账号（未出售、未作废）按收号时间计，缺失时用入库或录入时间',
      '在库账号报价减回收价合计，计入 2 个同时有报价与回收价的账号',
    ])
  })

  it.each([
    ['no cost right', answer(), false, [['库存报价', '300.00', '元', 'primary'], ['平均库龄', 4.5, '天', undefined]]],
    ['no stats', answer({ stats: undefined }), true, [['库存回收价', '240.00', '元', 'warning'], ['库存报价', '300.00', '元', 'primary']]],
    [
      'zero, unknown age and a loss',
      answer({ totalCost: '0.00', totalSellingPrice: '0' }, { avgStockDays: null, expectedProfit: '-15.50', profitCovered: undefined }),
      true,
      [
        ['库存回收价', '0.00', '元', 'info'],
        ['库存报价', '0', '元', 'info'],
        ['平均库龄', '—', undefined, 'info'],
        ['预计毛利', '-15.50', '元', 'danger'],
      ],
    ],
  ] as const)('%s', (_, a, cost, expected) => {
    expect(shape(summaryItems(a, cost))).toEqual(expected)
  })

  it('counts every state and platform after a settled load only', () => {
    expect(summaryCounts(answer(), false)).toEqual([])
    expect(summaryCounts(answer({ stats: undefined }), true)).toEqual([])
    expect(summaryCounts(answer(), true).map((c) => [c.label, c.count, c.tone, c.dot, c.note])).toEqual([
      ['待上架', 2, 'blue', true, '筛选范围内「待上架」的账号数'],
      ['已上架', 0, 'green', true, '筛选范围内「已上架」的账号数'],
      ['螃蟹在售', 1, 'green', false, '在螃蟹审核通过且未撤下的账号数'],
    ])
  })
})

describe('flow status icons', () => {
  it.each([
    ['待上架', 'up'],
    ['已上架', 'check'],
    ['出售中', 'cart'],
    ['已售出', 'check'],
    ['售后中', 'buoy'],
    ['问题号', 'dashed'],
    [undefined, 'dashed'],
  ])('%s → %s', (status, icon) => {
    expect(flowIconOf(status)).toBe(icon)
  })
})
