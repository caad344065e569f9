// Labels and texts the platform traffic logs share: platforms, results, categories, events, times,
// sizes, headers, the decryption notice and the day range sent as instants.
import type { TrafficDetail, TrailKind } from './types'

export const PLATFORMS: Record<string, string> = { pangxie: '螃蟹', panzhi: '盼之' }
export const platformLabel = (code: string | undefined): string => (code ? (PLATFORMS[code] ?? code) : '—')

export const RESULTS: Record<string, { label: string; tone: 'success' | 'danger' }> = {
  success: { label: '成功', tone: 'success' },
  failure: { label: '失败', tone: 'danger' },
}

export const OPERATIONS: Record<string, string> = {
  publish: '上架',
  delist: '下架',
  update: '改价',
  renovate: '翻新',
  sync: '同步',
  inventory: '同步账号',
  auth: '扫码授权',
  session: '登录巡检',
  template: '模板检查',
  catalog: '目录同步',
  other: '其他',
}

export const EVENTS: Record<TrailKind, string[]> = {
  'task-steps': ['任务状态', '排队', '执行中', '提交导入', '等待平台', '回查', '成功', '失败', '待人工', '已取消'],
  'inventory-sync': ['新关联', '更新', '未变化', '重复', '未匹配', '其他店铺', '失败'],
  'store-sessions': ['巡检有效', '巡检失效', '巡检未知', '登录保存', '登录更新', 'Cookie 刷新', '清除登录', '登录失效', '新建店铺', '删除店铺', '启用', '停用'],
}

export const TASK_TYPES = ['上架', '下架', '翻新', '同步', '更新商品', '同步账号']

export const TRAIL_TITLES: Record<TrailKind, string> = {
  'task-steps': '任务步骤',
  'inventory-sync': '同步明细',
  'store-sessions': '店铺会话',
}

const pad = (n: number) => String(n).padStart(2, '0')

/** A local date-time in 24-hour form; "—" when the text is not a time. */
export function formatTime(text: string | undefined | null): string {
  if (!text) return '—'
  const d = new Date(text)
  if (Number.isNaN(d.getTime())) return '—'
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
}

export const dash = (v: unknown): string => (v === undefined || v === null || v === '' ? '—' : String(v))

/** "1023 B" below 1024 bytes, else KB with one decimal ("1.0 KB"). */
export function byteSize(n: number): string {
  return n < 1024 ? `${n} B` : `${(n / 1024).toFixed(1)} KB`
}

/** One line "name: value" per value, names sorted. */
export function headerLines(headers: Record<string, string[]> | undefined): string {
  if (!headers) return ''
  return Object.keys(headers)
    .sort((a, b) => a.localeCompare(b))
    .flatMap((name) => (headers[name] ?? []).map((v) => `${name}: ${v}`))
    .join('\n')
}

export function bizText(code: string | undefined, message: string | undefined): string {
  if (code && message) return `${code} · ${message}`
  return code || message || '—'
}

export function storeText(r: { storeName?: string; storeId?: string }): string {
  return r.storeName || r.storeId || '—'
}

export function agentText(r: { relayed: boolean; agentName: string; agentId: string }): string {
  return r.relayed ? r.agentName || r.agentId || '—' : '未经登录机'
}

export const statusText = (s: number | null | undefined): string => (s ? String(s) : '—')

export const DECRYPT_HINT = '凭据加密存储，本次查看已记入操作日志；正文中的密码、手机号、身份证等字段已脱敏，不可还原'
export const RISK_DECRYPT_HINT = '凭据加密存储，本次查看已记入操作日志'

/** The notice above the blocks: why credentials stay encrypted, or which were decrypted. */
export function decryptNotice(d: Pick<TrafficDetail, 'decryptError' | 'decryptedFields'>): { error: boolean; text: string } | null {
  if (d.decryptError) return { error: true, text: `${d.decryptError}，凭据显示为「[已加密]」` }
  if (d.decryptedFields?.length) return { error: false, text: `已解密：${d.decryptedFields.join('、')}` }
  return null
}

export interface BlockCaption {
  size: number
  truncated: boolean
  risk?: boolean
  base64?: boolean
}

/** A body block's caption: its size, then the truncation and encoding notes. */
export function bodyCaption(c: BlockCaption): string {
  const parts = [byteSize(c.size)]
  if (c.truncated) parts.push(c.risk ? '超过 1 MB 已截断' : '超出保存上限已截断')
  if (c.base64) parts.push('Base64')
  return parts.join(' · ')
}

/** The detail of a task step as JSON indented by two spaces. */
export function detailJson(detail: unknown): string {
  if (detail === undefined || detail === null) return ''
  return JSON.stringify(detail, null, 2)
}

/** The chosen days as instants: the start day at 00:00:00 and the end day at 23:59:59.999, local time. */
export function dayRange(from: unknown, to: unknown): { from?: string; to?: string } {
  const out: { from?: string; to?: string } = {}
  const day = (v: unknown) => (typeof v === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(v) ? v : null)
  const f = day(from)
  const t = day(to)
  if (f) out.from = new Date(`${f}T00:00:00`).toISOString()
  if (t) out.to = new Date(`${t}T23:59:59.999`).toISOString()
  return out
}

/** The list request: the filters trimmed and left out when empty, the day range as instants. */
export function trafficQuery(params: Record<string, unknown>): Record<string, string | number> {
  const out: Record<string, string | number> = {}
  for (const [k, v] of Object.entries(params)) {
    if (k === 'fromDay' || k === 'toDay') continue
    if (typeof v === 'number') out[k] = v
    else if (typeof v === 'string' && v.trim()) out[k] = v.trim()
  }
  Object.assign(out, dayRange(params.fromDay, params.toDay))
  return out
}

/** The task code an address asks for, trimmed; null when none. */
export function queryTaskCode(query: Record<string, unknown>): string | null {
  const raw = Array.isArray(query.taskCode) ? query.taskCode[0] : query.taskCode
  const v = typeof raw === 'string' ? raw.trim() : ''
  return v || null
}
