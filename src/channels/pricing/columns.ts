// The columns of 智能改价's three lists.
import type { TableColumn } from '@/core/components'
import { formatDate } from '@/core/format'
import type { PriceLog, PricingBatch, PricingRule } from '../types'
import { BASIS, BATCH_TYPES, priceRangeText, ruleLastRun, sourceLabel, trimZeros } from './pricing'

const names = (list: string[], none: string) => (list.length ? list.join('、') : none)
const percent = (v: string) => `${trimZeros(v)}%`

export const RULE_COLUMNS: TableColumn<PricingRule>[] = [
  { key: 'games', title: '游戏', minWidth: 160, customRender: ({ row }) => names(row.gameNames, '—') },
  { key: 'tags', title: '分发标签', minWidth: 110, customRender: ({ row }) => names(row.distributionTagNames, '不限') },
  { key: 'basis', title: '降价依据', width: 120, customRender: ({ row }) => BASIS[row.basis]?.label ?? row.basis },
  { key: 'range', title: '报价区间（元）', width: 140, customRender: ({ row }) => priceRangeText(row.minPrice, row.maxPrice) },
  { key: 'waitDays', title: '等待时间（天）', dataIndex: 'waitDays', width: 120 },
  { key: 'percent', title: '降价幅度', width: 100, customRender: ({ row }) => percent(row.percent) },
  { key: 'rate', title: '最小利润率', width: 100, customRender: ({ row }) => percent(row.minProfitRate) },
  { key: 'schedule', title: '批次与执行', width: 170, customRender: ({ row }) => `${BATCH_TYPES[row.batchType]?.label ?? row.batchType} · 每天 ${row.runTime}` },
  { key: 'dailyLimit', title: '每天处理数量', dataIndex: 'dailyLimit', width: 110 },
  { key: 'productCount', title: '商品数量', dataIndex: 'productCount', width: 90 },
  { key: 'lastRun', title: '上次执行', width: 170, customRender: ({ row }) => ruleLastRun(row, formatDate) },
  { key: 'status', title: '状态', width: 90 },
  { key: 'ops', title: '操作', width: 120, fixed: 'right' },
]

export const BATCH_COLUMNS: TableColumn<PricingBatch>[] = [
  { key: 'createdAt', title: '执行时间', dataIndex: 'createdAt', format: 'datetime', width: 170 },
  { key: 'games', title: '游戏', minWidth: 150, customRender: ({ row }) => names(row.gameNames, '全部') },
  { key: 'basis', title: '降价依据', width: 120, customRender: ({ row }) => BASIS[row.basis]?.label ?? row.basis },
  { key: 'range', title: '报价区间（元）', width: 140, customRender: ({ row }) => priceRangeText(row.minPrice, row.maxPrice) },
  { key: 'waitDays', title: '滞销时长（天）', dataIndex: 'waitDays', width: 120 },
  { key: 'amount', title: '执行方式', width: 160, customRender: ({ row }) => `固定金额降价 ${row.amount} 元` },
  { key: 'rate', title: '最小利润率', width: 100, customRender: ({ row }) => percent(row.minProfitRate) },
  { key: 'batchType', title: '批次类型', width: 100, customRender: ({ row }) => BATCH_TYPES[row.batchType]?.label ?? row.batchType },
  { key: 'owners', title: '归属人', minWidth: 110, customRender: ({ row }) => names(row.ownerNames, '全部') },
  { key: 'tags', title: '分发标签', minWidth: 110, customRender: ({ row }) => names(row.distributionTagNames, '不限') },
  { key: 'count', title: '执行商品数量', dataIndex: 'count', width: 110 },
  { key: 'operator', title: '操作人', dataIndex: 'operator', width: 100 },
]

export const LOG_COLUMNS: TableColumn<PriceLog>[] = [
  { key: 'number', title: '账号编号', dataIndex: 'number', width: 110 },
  { key: 'gameName', title: '游戏', dataIndex: 'gameName', width: 120 },
  { key: 'oldPrice', title: '原价格', width: 100 },
  { key: 'newPrice', title: '新价格', dataIndex: 'newPrice', width: 100 },
  { key: 'stores', title: '店铺报价（原 → 新）', minWidth: 260 },
  { key: 'source', title: '来源', width: 100, customRender: ({ row }) => sourceLabel(row.source) },
  { key: 'operator', title: '操作人', dataIndex: 'operator', width: 100 },
  { key: 'createdAt', title: '改价时间', dataIndex: 'createdAt', format: 'datetime', width: 170 },
]
