// Answers shaped as the service sends them, for the screen tests.
import type { ActivityPage, Overview, ReportAnswer } from '../types'

export function overviewFixture(): Overview {
  return {
    from: '2026-03-01', to: '2026-03-07', compareFrom: '2026-02-22', compareTo: '2026-02-28', updatedAt: '2026-03-07T06:30:00Z',
    metrics: {
      salesAmount: { value: '1200.00', previous: '1000.00' },
      grossProfit: { value: '300.00', previous: '200.00' },
      netProfit: { value: '250.00', previous: '150.00' },
      recoveryCount: { value: 5, previous: 4 },
      cashflow: { value: '-80.00', previous: '20.00' },
      refundAmount: { value: '40.00', previous: '0.00' },
    },
    current: { salesCount: 4, grossProfitRate: 0.25, grossLossCount: 1, netPendingCount: 2, recoveryCost: '900.00', avgRecoveryCost: '180.00', recoveryStaff: 3, refundCount: 1 },
    today: { salesAmount: '300.00' },
    trend: { points: [{ label: '03-06', salesAmount: 500 }, { label: '03-07', salesAmount: 700 }] },
    recent: { points: [{ label: '03-06', recoveryCount: 2, salesCount: 1, recoveryCost: '400.00', salesAmount: '500.00' }, { label: '03-07', recoveryCount: 3, salesCount: 3, recoveryCost: '500.00', salesAmount: '700.00' }] },
    rankings: { month: { sales: [{ id: 'u1', name: '王五', value: 3, amount: '900.00' }], mainGross: [{ id: 'u1', name: '王五', value: '200.00' }] } },
    stock: {
      stockCount: 10, problemCount: 1, stockCost: '2000.00', stockCostKnown: 9, listedValue: '5000.00', listedCount: 8, expectedProfit: '1500.00',
      expectedCounted: 7, inTransitCost: '300.00', inTransitCount: 2, coverageRate: 0.8, avgAge: 12.5, agedCount: 2,
      statuses: [{ label: '出售中', count: 2, stockCost: '300.00' }, { label: '已上架', count: 7, stockCost: '1500.00' }, { label: '问题号', count: 1, stockCost: '200.00' }],
    },
    games: [{ id: 'g1', name: '原神', salesCount: 4, salesAmount: '1200.00', grossProfit: '300.00', recoveryCount: 5, stockCount: 10, stockCost: '2000.00' }],
    stores: [{ id: 's1', name: '一号店', stockCount: 7, salesCount: 4, salesAmount: '1200.00', grossProfit: '300.00' }],
  }
}

/** The same answer with the cost fields removed, as the service sends it to a user without the cost permission. */
export function plainOverviewFixture(): Overview {
  const o = overviewFixture()
  for (const k of ['grossProfit', 'netProfit', 'cashflow']) delete o.metrics[k]
  for (const k of ['grossProfitRate', 'grossLossCount', 'netPendingCount', 'recoveryCost', 'avgRecoveryCost']) delete o.current[k]
  for (const k of ['stockCost', 'stockCostKnown', 'expectedProfit', 'expectedCounted', 'inTransitCost'] as const) delete o.stock[k]
  for (const s of o.stock.statuses) delete s.stockCost
  for (const g of o.games) {
    delete g.grossProfit
    delete g.stockCost
  }
  for (const s of o.stores) delete s.grossProfit
  delete o.rankings.month!.mainGross
  return o
}

export function activityFixture(): ActivityPage {
  return {
    items: [
      { id: 'a2', kind: 'sold', at: '2026-03-07T06:00:00Z', actorId: 'u1', accountId: 'acc1', accountNumber: 'YS-001', store: '一号店', detail: '<b>加急</b>' },
      { id: 'a1', kind: 'approved', at: '2026-03-07T05:00:00Z', actorId: null, accountId: 'acc2', accountNumber: 'YS-002', store: null },
    ],
    nextCursor: 'next-1',
    actors: { u1: { name: '<img src=x onerror=alert(1)>', avatar: 'javascript:alert(1)' } },
  }
}

export function reportFixture(): ReportAnswer {
  return {
    rows: [
      { key: '2026-03-06', label: '03-06', recoveryCount: 2, recoveryCost: '400.00', salesCount: 1, salesAmount: '500.00', stockCount: 11, storeSales: { s1: '500.00' } },
      { key: '2026-03-07', label: '03-07', recoveryCount: 3, recoveryCost: '500.00', salesCount: 3, salesAmount: '700.00', stockCount: 10, storeSales: { s1: '700.00' } },
    ],
    total: { key: 'total', label: '合计', recoveryCount: 5, recoveryCost: '900.00', salesCount: 4, salesAmount: '1200.00', stockCount: 10, storeSales: { s1: '1200.00' } },
    stores: [{ id: 's1', name: '一号店' }],
  }
}

export function analysisFixture(): import('../types').AnalysisAnswer {
  const cols = [
    { key: 'vendor', label: '厂商', kind: 'text' as const },
    { key: 'salesCount', label: '成交', kind: 'count' as const },
    { key: 'salesAmount', label: '成交额', kind: 'money' as const },
  ]
  return {
    from: '2026-03-01', to: '2026-03-07', compareFrom: '2026-02-22', compareTo: '2026-02-28', updatedAt: '2026-03-07T06:30:00Z',
    cards: [
      { key: 'salesCount', label: '成交数', kind: 'count', value: 4, previous: 2 },
      { key: 'stockCount', label: '在库', kind: 'count', value: 10, previous: 9, snapshot: true },
    ],
    tables: [
      {
        key: 'byGame', title: '按游戏', group: 'dims', groupTitle: '成交分布', columns: cols, defaultSort: 'salesCount',
        rows: [{ id: 'g1', name: '原神', vendor: '米哈游', salesCount: 1, salesAmount: '100.00' }, { id: 'g2', name: '王者', vendor: '腾讯', salesCount: 3, salesAmount: '-20.00' }],
      },
      {
        key: 'byStore', title: '按店铺', group: 'dims', columns: cols, defaultSort: 'salesAmount',
        rows: [{ id: 's1', name: '甲店', salesCount: 5, salesAmount: '10.00' }, { id: 's2', name: '乙店', salesCount: 1, salesAmount: '90.00' }],
      },
      {
        key: 'latest', title: '最近成交', list: true, columns: cols, defaultSort: 'salesCount',
        rows: [{ id: 'x1', name: '先', salesCount: 1 }, { id: 'x2', name: '后', salesCount: 9 }],
      },
    ],
    heatmap: Array.from({ length: 7 }, (_, d) => Array.from({ length: 24 }, (_, h) => (d === 0 && h === 20 ? 4 : d === 1 && h === 9 ? 1 : 0))),
  }
}
