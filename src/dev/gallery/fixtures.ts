// Small fixed data for the component gallery: accounts, a game tree, schema items.
import type { CascaderNode, FilterSchemaItem, TableColumn } from '@/core/components'

export interface DemoAccount extends Record<string, unknown> {
  id: number
  code: string
  game: string
  server: string
  title: string
  status: string
  price: string
  cost: string
  level: number
  stockDays: number
  owner: string
  createdAt: string
  updatedAt: string
  children?: DemoAccount[]
}

const GAMES = ['王者荣耀', '和平精英', '原神', '英雄联盟手游', '崩坏：星穹铁道']
const SERVERS = ['安卓QQ', '苹果微信', '官服', '安卓微信', '苹果QQ']
const STATUSES = ['待上架', '在售', '已售出', '已下架']
const OWNERS = ['张敏', '李娜', '王磊', '赵婷']

export function demoAccounts(count: number, from = 1): DemoAccount[] {
  const base = Date.UTC(2026, 0, 3, 2, 30)
  return Array.from({ length: count }, (_, i) => {
    const n = from + i
    return {
      id: n,
      code: `QC${String(100000 + n * 37).slice(-6)}`,
      game: GAMES[n % GAMES.length]!,
      server: SERVERS[(n * 3) % SERVERS.length]!,
      title: `${GAMES[n % GAMES.length]} 国服 V${(n % 10) + 1} 全英雄 ${n % 4 === 0 ? '典藏皮肤' : '史诗皮肤'} 账号${n}`,
      status: STATUSES[n % STATUSES.length]!,
      price: (180 + ((n * 97) % 4200) + 0.5 * (n % 2)).toFixed(2),
      cost: (120 + ((n * 61) % 3000)).toFixed(2),
      level: 30 + ((n * 7) % 70),
      stockDays: (n * 5) % 90,
      owner: OWNERS[n % OWNERS.length]!,
      createdAt: new Date(base + n * 3_600_000 * 7).toISOString(),
      updatedAt: new Date(base + n * 3_600_000 * 11).toISOString(),
    }
  })
}

/** Twelve columns: a group, both fixed sides, formats and the actions column. */
export function accountColumns(): TableColumn<DemoAccount>[] {
  return [
    { key: 'code', title: '编号', width: 110, fixed: 'left', format: 'copy', sorter: true },
    { key: 'game', title: '游戏', width: 130, sorter: true },
    { key: 'server', title: '区服', width: 100 },
    { key: 'title', title: '标题', minWidth: 260, format: 'ellipsis' },
    { key: 'status', title: '状态', width: 90 },
    {
      key: 'money',
      title: '金额',
      children: [
        { key: 'price', title: '售价', width: 110, align: 'right', sorter: true },
        { key: 'cost', title: '成本', width: 110, align: 'right' },
      ],
    },
    { key: 'level', title: '等级', width: 80, align: 'right', sorter: true },
    { key: 'stockDays', title: '在库天数', width: 100, align: 'right', sorter: true },
    { key: 'owner', title: '录入人', width: 90 },
    { key: 'createdAt', title: '录入时间', width: 170, format: 'datetime', sorter: true },
    { key: 'actions', title: '操作', width: 130 },
  ]
}

export const gameTree: CascaderNode[] = [
  {
    label: '手游',
    value: 'mobile',
    children: [
      {
        label: '王者荣耀',
        value: 1,
        field: 'gameId',
        children: [
          { label: '安卓QQ', value: 11, field: 'serverId' },
          { label: '苹果微信', value: 12, field: 'serverId' },
        ],
      },
      { label: '和平精英', value: 2, field: 'gameId' },
    ],
  },
  { label: '端游', value: 'pc', children: [{ label: '英雄联盟', value: 3, field: 'gameId' }] },
]

export function gallerySchema(): FilterSchemaItem[] {
  return [
    {
      type: 'radio',
      field: 'status',
      options: [
        { value: '', label: '全部' },
        { value: '待上架', label: '待上架' },
        { value: '在售', label: '在售' },
        { value: '已售出', label: '已售出' },
      ],
    },
    { type: 'input', fixed: true, placeholder: '请输入编号或标题' },
    {
      type: 'select',
      field: 'gameId',
      label: '游戏',
      options: () =>
        new Promise((resolve) =>
          setTimeout(
            () =>
              resolve(
                ['王者荣耀', '和平精英', '原神', '英雄联盟手游', '崩坏：星穹铁道', '光遇', '蛋仔派对', '永劫无间', '金铲铲之战'].map((label, i) => ({
                  value: i + 1,
                  label,
                })),
              ),
            300,
          ),
        ),
      action: { label: '管理游戏…', onSelect: () => undefined },
    },
    { type: 'select', field: 'serverId', label: '区服', dependsOn: 'gameId', options: [{ value: 11, label: '安卓QQ' }] },
    { type: 'select', field: 'zoneId', label: '大区', dependsOn: 'serverId', options: [{ value: 1, label: '一区' }] },
    { type: 'select', field: 'owners', label: '录入人', multiple: true, options: OWNERS.map((o) => ({ value: o, label: o })) },
    { type: 'number-range', fields: ['minPrice', 'maxPrice'], label: '售价', min: 0, validation: (s) => Number(s.minPrice) <= Number(s.maxPrice) || '最低价不能高于最高价' },
    { type: 'date-range', fields: ['createdFrom', 'createdTo'], label: '录入日期', months: 12 },
    { type: 'cascader', fields: ['gameId2', 'serverId2'], label: '游戏区服', options: gameTree, more: true },
    { type: 'input', field: 'remark', label: '备注', more: true },
  ]
}
