// The export dialog's columns, groups and the fields value it sends.

export interface ExportColumn {
  key: string
  label: string
  group: '金额' | '账号资料' | '人员与时间'
  initial: boolean
  total?: string
  cost?: boolean
}

export const EXPORT_COLUMNS: readonly ExportColumn[] = [
  { key: 'loginAccount', label: '游戏账号', group: '账号资料', initial: true },
  { key: 'uid', label: 'UID', group: '账号资料', initial: false },
  { key: 'accountTypeName', label: '账号类型', group: '账号资料', initial: true },
  { key: 'serverName', label: '区服', group: '账号资料', initial: true },
  { key: 'status', label: '流转状态', group: '账号资料', initial: true },
  { key: 'accountStatus', label: '账号状态', group: '账号资料', initial: true },
  { key: 'realNameStatus', label: '实名状态', group: '账号资料', initial: true },
  { key: 'tagIds', label: '账号标签', group: '账号资料', initial: false },
  { key: 'gameAttributes', label: '游戏属性', group: '账号资料', initial: true },
  { key: 'costPrice', label: '回收价', group: '金额', initial: true, total: '总回收价', cost: true },
  { key: 'acquiredAt', label: '收号时间', group: '人员与时间', initial: false },
  { key: 'recoveryChannelId', label: '收号渠道', group: '人员与时间', initial: false },
  { key: 'recoveryEmployeeId', label: '回收客服', group: '人员与时间', initial: true },
  { key: 'sellingPrice', label: '报价', group: '金额', initial: true, total: '总报价' },
  { key: 'salePrice', label: '出售价', group: '金额', initial: false, total: '总出售价' },
  { key: 'soldAt', label: '出售时间', group: '人员与时间', initial: false },
  { key: 'updatedAt', label: '更新时间', group: '人员与时间', initial: true },
]

export const EXPORT_GROUPS = ['金额', '账号资料', '人员与时间'] as const

export function exportColumns(mayViewCost: boolean): ExportColumn[] {
  return EXPORT_COLUMNS.filter((c) => mayViewCost || !c.cost)
}

/** Chosen keys in column order joined by ","; "none" when nothing is ticked (stock numbers are always exported). */
export function exportFields(chosen: Iterable<string>, mayViewCost: boolean): string {
  const set = new Set(chosen)
  const keys = exportColumns(mayViewCost)
    .filter((c) => set.has(c.key))
    .map((c) => c.key)
  return keys.length ? keys.join(',') : 'none'
}
