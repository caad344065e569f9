// "租户账号": the filters (some set from the address), the store-record text of a row, and the reset's
// confirmation and result texts.
import type { FilterSchemaItem } from '@/core/components'
import type { ListAdoption } from '@/core/list'
import type { AccountResetResult, NamedChoice, PlatformAccount } from '../types'

export const STATUSES = ['待上架', '已上架', '出售中', '已售出'] as const

const options = (list: NamedChoice[]) => list.map((c) => ({ value: c.id, label: c.name }))

export function accountsSchema(tenants: NamedChoice[], games: NamedChoice[]): FilterSchemaItem[] {
  return [
    { type: 'input', field: 'keyword', label: '搜索账号', placeholder: '搜索账号编号或游戏账号', fixed: true },
    { type: 'select', field: 'tenantId', label: '租户', options: options(tenants) },
    { type: 'select', field: 'gameId', label: '游戏', options: options(games) },
    { type: 'select', field: 'status', label: '状态', options: STATUSES.map((s) => ({ value: s, label: s })) },
  ]
}

/** The address's keyword (required) and tenant become the filters; the address is then cleared. */
export function adoptAccountsQuery(q: Record<string, unknown>): ListAdoption | null {
  const keyword = typeof q.keyword === 'string' ? q.keyword.trim() : ''
  if (!keyword) return null
  const tenantId = typeof q.tenantId === 'string' ? q.tenantId.trim() : ''
  return { tab: 'all', filters: tenantId ? { keyword, tenantId } : { keyword }, query: {} }
}

/** "店铺记录 n · 任务 n · 平台资料截图 n" of the non-zero counts, or "—"; the active tasks after it. */
export function listingText(row: PlatformAccount): string {
  const parts: string[] = []
  if (row.listingCount) parts.push(`店铺记录 ${row.listingCount}`)
  if (row.taskCount) parts.push(`任务 ${row.taskCount}`)
  if (row.profileScreenshotCount) parts.push(`平台资料截图 ${row.profileScreenshotCount}`)
  const text = parts.length ? parts.join(' · ') : '—'
  return row.activeTaskCount ? `${text}（进行中任务 ${row.activeTaskCount}）` : text
}

export const resetTitle = (row: PlatformAccount) => `复位${row.tenantName}的账号${row.number}？`

export function resetContent(row: PlatformAccount): string {
  const data = listingText(row)
  const exists = data === '—' ? '当前没有店铺记录、任务和平台资料截图' : `当前有 ${data}`
  return (
    '将删除该账号的全部店铺记录和平台资料截图，流转状态回「待上架」、账号状态回「正常」，清除上架时间、销售记录与收号周期；' +
    `${exists}。账号、密码、属性和操作日志保留，平台上的商品不会被下架。删除后不能恢复`
  )
}

export function resetMessage(number: string, r: AccountResetResult): string {
  const base = `已复位${number}，删除店铺记录 ${r.listings} 条、截图 ${r.screenshots} 张`
  return r.clearTasks ? `${base}，清空任务 ${r.tasks} 条` : base
}

export const gameLine = (row: PlatformAccount): string =>
  row.accountTypeName || row.serverName ? `${row.accountTypeName} · ${row.serverName}` : ''
