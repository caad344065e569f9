// The import dialog's rules, apart from the screen: the sources, which rows will be imported,
// when a conflict counts as resolved, and the texts built from a preview.
import type { ImportAction, ImportFacts, ImportPreview, ImportResult, ImportRow, ImportSourceKey, Resolution, RowStatus } from './types'

export interface ImportSource {
  key: ImportSourceKey
  label: string
  accept: string
  description: string
  numberLabel: string
  stateLabel: string
}

export const IMPORT_SOURCES: readonly ImportSource[] = [
  {
    key: 'template',
    label: '批量导入账号',
    accept: '.xlsx',
    description: '先下载本平台账号导入模板填写，账号类型、区服与属性从下拉选择；先预览每行的处理方式，确认后才写入，密码加密保存',
    numberLabel: '来源编号',
    stateLabel: '库存状态',
  },
  {
    key: 'dedao',
    label: '德道 Excel 导入',
    accept: '.xls,.xlsx',
    description: '上传德道导出的账号信息表（.xls 可直接上传）；先预览每行的处理方式，确认后才写入，密码加密保存',
    numberLabel: '原编号',
    stateLabel: 'Excel 状态',
  },
  {
    key: 'haoshangtong',
    label: '号商通 Excel 导入',
    accept: '.xlsx',
    description:
      '只支持号商通导出的「全部账号」表；厂商类型按游戏对应账号类型或区服，按游戏与游戏账号匹配本地账号；先预览每行的处理方式，确认后才写入，密码加密保存',
    numberLabel: '自编码',
    stateLabel: '库存状态',
  },
]

export function importSource(key: unknown): ImportSource {
  return IMPORT_SOURCES.find((s) => s.key === key) ?? IMPORT_SOURCES[0]!
}

/** The largest file sent; larger ones are refused before anything travels. */
export const MAX_IMPORT_BYTES = 5_242_880
export const FILE_TOO_LARGE = '文件不能超过 5MB'

export const STATUS_ORDER: readonly RowStatus[] = ['新建', '补全', '无变化', '冲突', '待关联', '已导入', '失败']
export const STATUS_TONE: Record<RowStatus, 'success' | 'primary' | 'danger' | 'info'> = {
  新建: 'success',
  补全: 'success',
  冲突: 'primary',
  待关联: 'primary',
  失败: 'danger',
  无变化: 'info',
  已导入: 'info',
}

export const ACTIONS: readonly { value: ImportAction; label: string }[] = [
  { value: 'keep', label: '保留已有' },
  { value: 'overwrite', label: '用导入值覆盖' },
  { value: 'skip', label: '跳过' },
]

export type Resolutions = Record<string, Resolution>

/** A conflict is resolved with an action, and for "命中多个" (unless skipped) a chosen account. */
export function isResolved(row: ImportRow, r: Resolution | undefined): boolean {
  if (!r?.action) return false
  return r.action === 'skip' || row.conflict?.kind !== '命中多个' || !!r.accountId
}

export function conflictsOf(p: ImportPreview | null): ImportRow[] {
  return p ? p.rows.filter((r) => r.status === '冲突') : []
}

export function unresolvedCount(p: ImportPreview | null, res: Resolutions): number {
  return conflictsOf(p).filter((r) => !isResolved(r, res[r.key])).length
}

/** Rows the import writes: never "失败" or "无变化"; conflicts unless skipped; others unless already imported. */
export function rowsToImport(p: ImportPreview | null, res: Resolutions): number {
  if (!p) return 0
  return p.rows.filter((r) => {
    if (r.status === '失败' || r.status === '无变化') return false
    if (r.status === '冲突') return res[r.key]?.action !== 'skip'
    return r.status !== '已导入'
  }).length
}

/** Sets the action of each key; a "命中多个" row keeps its chosen account. */
export function setActions(res: Resolutions, keys: readonly string[], action: ImportAction): Resolutions {
  const next = { ...res }
  for (const k of keys) next[k] = { ...next[k], action }
  return next
}

/** What the request carries: only complete resolutions. */
export function resolutionsBody(p: ImportPreview | null, res: Resolutions): Record<string, { action: ImportAction; accountId?: string }> {
  const out: Record<string, { action: ImportAction; accountId?: string }> = {}
  for (const row of conflictsOf(p)) {
    const r = res[row.key]
    if (!r?.action || !isResolved(row, r)) continue
    out[row.key] = r.accountId && r.action !== 'skip' ? { action: r.action, accountId: r.accountId } : { action: r.action }
  }
  return out
}

export function localTime(iso: string | null | undefined): string {
  if (!iso) return ''
  const d = new Date(iso)
  if (Number.isNaN(d.getTime())) return iso
  const p = (n: number) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`
}

/** "回收价 <price> · 入库 <time>", or "—". */
export function factsText(f: ImportFacts | undefined): string {
  if (!f) return '—'
  const parts = [f.costPrice ? `回收价 ${f.costPrice}` : '', f.acquiredAt ? `入库 ${localTime(f.acquiredAt)}` : ''].filter(Boolean)
  return parts.join(' · ') || '—'
}

/** "<game> / <type · server>" with "—" for what is missing. */
export function gameLine(r: ImportRow): string {
  const where = [r.accountType, r.server].filter(Boolean).join(' · ')
  return `${r.game || '—'} / ${where || '—'}`
}

export function missingText(p: ImportPreview): string {
  return p.missing.map((m) => `${m.game}${m.server ? ` / ${m.server}` : ''} ${m.rows} 行`).join('、')
}

export function resultText(r: ImportResult): string {
  const n = (k: keyof ImportResult['counts']) => r.counts?.[k] ?? 0
  return `导入完成：新建 ${n('新建')}，补全 ${n('补全')}，覆盖 ${n('覆盖')}，跳过 ${n('跳过')}，失败 ${n('失败')}`
}

/** The file's bytes in Base64. */
export async function fileBase64(file: Blob): Promise<string> {
  const bytes = new Uint8Array(await file.arrayBuffer())
  let binary = ''
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(binary)
}
