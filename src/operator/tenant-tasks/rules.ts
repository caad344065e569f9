// The tenant tasks page's rules: the machine bar's texts, the list's filters and cells, who may
// reissue what, and the log dialog's sizes, ranges, merged entries and download.
import type { FilterSchemaItem } from '@/core/components'
import { cleanFileName, type StatusTone } from '@/core/components'
import type { AgentRow, LogEntry, LogFile, SyncFigures, TenantTask, TenantTasksAnswer } from './types'

export const TYPES = ['上架', '下架', '翻新', '同步', '同步账号', '更新商品'] as const
export const STATES = ['排队', '执行中', '等待平台', '成功', '部分失败', '失败', '已取消'] as const
export const MINUTES = [10, 20, 30, 40] as const
export const SEARCH_LIMIT = 500
export const SUBTITLE = '查看所有租户的平台任务与登录机状态，失败或待人工的明细可重新发起，由该租户的登录机执行'
export const NOT_VIA_AGENT = '当前平台请求不经登录机发出，状态仅供参考'

// ---- the machine bar ----

export interface AgentSummary {
  online: number
  total: number
  uploading: number
}

export function agentSummary(rows: readonly AgentRow[]): AgentSummary {
  return {
    online: rows.filter((r) => r.agent?.online).length,
    total: rows.length,
    uploading: rows.filter((r) => r.logUpload).length,
  }
}

/** One company's machine: never seen, online with its user, or offline with its last contact. */
export function agentLine(row: AgentRow | undefined): string {
  const a = row?.agent
  if (!a) return '尚未有登录机上线'
  if (a.online) return `${a.deviceName} · 在线 · ${a.userName}`
  return `${a.deviceName} · 离线${a.lastSeenAt ? ` · 上次在线 ${clockText(a.lastSeenAt)}` : ''}`
}

// ---- the list ----

export function tenantTasksSchema(choices: Pick<TenantTasksAnswer, 'tenants' | 'stores'>, tenantId: unknown): FilterSchemaItem[] {
  const names = new Map(choices.tenants.map((t) => [t.id, t.name]))
  const stores = choices.stores
    .filter((s) => !tenantId || s.tenantId === tenantId)
    .map((s) => ({ value: s.id, label: tenantId ? s.name : `${names.get(s.tenantId) ?? s.tenantId} · ${s.name}` }))
  return [
    { type: 'input', field: 'keyword', label: '搜索任务', placeholder: '搜索账号编号、平台商品编号或任务编号', fixed: true },
    { type: 'select', field: 'tenantId', label: '租户', fixed: true, options: choices.tenants.map((t) => ({ value: t.id, label: t.name })) },
    { type: 'select', field: 'type', label: '类型', options: TYPES.map((t) => ({ value: t, label: t })) },
    { type: 'select', field: 'status', label: '状态', options: STATES.map((s) => ({ value: s, label: s })) },
    { type: 'select', field: 'storeId', label: '店铺', options: stores },
  ]
}

/** A store chosen for another company goes when the company changes. */
export function keepStoreOfTenant(
  filters: Record<string, unknown>,
  stores: TenantTasksAnswer['stores'],
): Record<string, unknown> {
  const { storeId, tenantId } = filters
  if (!storeId || !tenantId) return filters
  const store = stores.find((s) => s.id === storeId)
  if (!store || store.tenantId === tenantId) return filters
  const { storeId: _dropped, ...rest } = filters
  return rest
}

/** The request: the keyword trimmed and left out when empty. */
export function tenantTasksQuery(params: Record<string, unknown>): Record<string, string | number> {
  const out: Record<string, string | number> = {}
  for (const [k, v] of Object.entries(params)) {
    if (typeof v === 'number') out[k] = v
    else if (typeof v === 'string' && v.trim()) out[k] = v.trim()
  }
  return out
}

export function statusTone(status: string): { tone: StatusTone; variant: 'solid' | 'plain' | 'outline' | 'muted' } {
  if (status === '失败' || status === '部分失败' || status === '待人工') return { tone: 'danger', variant: 'solid' }
  if (status === '成功') return { tone: 'success', variant: 'plain' }
  if (status === '已取消') return { tone: 'info', variant: 'outline' }
  return { tone: 'info', variant: 'muted' }
}

/** "等待登录机" while queued without a machine, else the stores waiting for a login. */
export function waitingText(t: TenantTask): { text: string; title?: string } | null {
  if (t.waitingAgent && t.status === '排队') return { text: '等待登录机' }
  if (t.waitingLoginStores?.length) return { text: '等待店铺登录', title: t.waitingLoginStores.join('、') }
  return null
}

export function detailText(t: Pick<TenantTask, 'type' | 'summary' | 'counts'>): string {
  if (t.type === '同步账号') {
    const s = t.summary
    return s ? `已处理 ${s.done ?? 0}/${s.total ?? 0}，失败 ${s.failed ?? 0}` : '—'
  }
  const parts = Object.entries(t.counts ?? {})
    .filter(([, n]) => n > 0)
    .map(([state, n]) => `${state} ${n}`)
  return parts.length ? parts.join(' · ') : '—'
}

export function syncDetailText(s: SyncFigures): string {
  return `已处理 ${s.done ?? 0}/${s.total ?? 0}：关联 ${s.linked ?? 0}，更新 ${s.updated ?? 0}，未匹配 ${s.ignored ?? 0}，失败 ${s.failed ?? 0}`
}

export function canReissue(t: Pick<TenantTask, 'type' | 'status' | 'counts'>): boolean {
  if (t.type === '同步账号') return t.status === '失败'
  return (t.counts?.['失败'] ?? 0) > 0 || (t.counts?.['待人工'] ?? 0) > 0
}

export const canReissueItem = (status: string): boolean => status === '失败' || status === '待人工'

export function reissueQuestion(t: Pick<TenantTask, 'type' | 'tenantName'>): { title: string; content: string } {
  const what = t.type === '同步账号' ? '整条同步任务重新排队' : '任务内失败、待人工的明细重新排队，已成功的不会重复执行'
  return {
    title: `重新发起${t.tenantName}的${t.type}任务？`,
    content: `${what}，由该租户的登录机执行；租户任务中心会显示「由平台重新发起」，本次操作写入平台审计日志`,
  }
}

/** Where the traffic logs of a task are: its communication, and its steps or sync judgements. */
export function logLinks(t: Pick<TenantTask, 'type' | 'code'>): { label: string; path: string }[] {
  if (!t.code) return []
  const steps = t.type === '同步账号' ? { label: '同步明细', path: '/logs/inventory-sync' } : { label: '执行步骤', path: '/logs/task-steps' }
  return [{ label: '通信记录', path: '/logs/platform-push' }, steps]
}

// ---- the log dialog ----

export function sizeText(bytes: number): string {
  return bytes < 1024 ? `${bytes} B` : `${(bytes / 1024).toFixed(1)} KB`
}

const pad = (n: number) => String(n).padStart(2, '0')

/** Local 24-hour time of an instant (ISO text or epoch milliseconds); "-" when missing. */
export function clockText(at: string | number | null | undefined): string {
  if (at === null || at === undefined || at === '') return '-'
  const d = new Date(at)
  if (Number.isNaN(d.getTime())) return '-'
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
}

export function rangeText(f: Pick<LogFile, 'from' | 'to'>): string {
  return `${clockText(f.from)} ~ ${clockText(f.to)}`
}

export interface FileEntry extends LogEntry {
  file: string
}

/** The entries of several files as one list, newest first (a stable order for equal times). */
export function mergeEntries(files: readonly { file: string; items: readonly LogEntry[] }[]): FileEntry[] {
  const all = files.flatMap((f) => f.items.map((e) => ({ ...e, file: f.file })))
  return all.sort((a, b) => (Number(b.at) || 0) - (Number(a.at) || 0))
}

/** One entry per line; every line is a JSON object of its own. */
export function toNdjson(entries: readonly LogEntry[]): string {
  return entries.map((e) => JSON.stringify(e)).join('\n') + (entries.length ? '\n' : '')
}

export function downloadName(company: string | undefined, tenantId: string, file: string): string {
  return cleanFileName(`${company?.trim() || tenantId}-${file}`)
}

/** Text as Base64 of its UTF-8 bytes, the form a file payload carries. */
export function utf8Base64(text: string): string {
  const bytes = new TextEncoder().encode(text)
  let binary = ''
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(binary)
}

export const LEVEL_TONE: Record<string, StatusTone> = { error: 'danger', warn: 'warning', info: 'primary' }
