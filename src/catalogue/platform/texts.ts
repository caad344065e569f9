// What the platform catalogue screens say about their records: the catalogue and snapshot lines,
// labels, readiness, the order of detected changes and the server tree of a snapshot.
import { formatDate, formatDateTime } from '@/core/format'
import type { StatusTone } from '@/core/components'
import type {
  ConfigChange,
  ConfigChangeStatus,
  GameConfigOverview,
  PlatformCatalogueMeta,
  PlatformGameReadiness,
  PlatformGameStatus,
  SnapshotServer,
} from '../types'

export const STATUS_LABELS: Record<PlatformGameStatus, string> = { disabled: '未启用', enabled: '待适配', adapted: '已适配' }
export const STATUS_TONES: Record<PlatformGameStatus, StatusTone> = { disabled: 'info', enabled: 'warning', adapted: 'success' }
/** The filter's choices, in the order the operator looks for them. */
export const STATUS_CHOICES: { value: PlatformGameStatus; label: string }[] = [
  { value: 'enabled', label: '待适配' },
  { value: 'adapted', label: '已适配' },
  { value: 'disabled', label: '未启用' },
]

export const CHANGE_KIND_LABELS: Record<string, string> = {
  'field-added': '新字段',
  'field-control-changed': '字段控件变化',
  'field-removed': '删除字段',
  'field-renamed': '字段改名',
  'option-added': '新增选项',
  'option-removed': '删除选项',
  'option-renamed': '选项改名',
  'server-added': '新增区服',
  'server-id-changed': '区服平台 ID 变化',
  'server-removed': '删除区服',
  'shot-added': '新增截图方式',
  'shot-removed': '删除截图方式',
}
export const kindLabel = (kind: string): string => CHANGE_KIND_LABELS[kind] ?? kind

export const CHANGE_STATUS: Record<ConfigChangeStatus, { label: string; tone: StatusTone }> = {
  pending: { label: '待确认', tone: 'warning' },
  auto: { label: '已自动入库', tone: 'success' },
  applied: { label: '已导入', tone: 'primary' },
  ignored: { label: '已忽略', tone: 'info' },
}

export const CONTROL_LABELS: Record<string, string> = { image: '图片', input: '输入', multi: '多选', single: '单选', text: '文本' }

export const platformName = (platform: string): string => (platform === 'pangxie' ? '螃蟹' : '盼之')

/** The line over the game table; the error and warning follow separately. */
export function catalogueLine(meta: PlatformCatalogueMeta | null): string {
  if (!meta) return ''
  let line: string
  const px = meta.sync?.pangxie
  if (meta.syncing) line = '正在同步'
  else if (px?.count) line = `同步于 ${formatDateTime(px.checkedAt)} · 共 ${px.count} 个，商家已开通 ${px.opened ?? 0} 个`
  else line = '尚未同步'
  if (meta.counts) line += ` · 待适配 ${meta.counts.enabled} 个 · 已适配 ${meta.counts.adapted} 个`
  return line
}

export function pendingTotal(overview: GameConfigOverview | null): number {
  let n = 0
  for (const item of overview?.items ?? []) for (const p of Object.values(item.platforms)) n += p?.pending ?? 0
  return n
}

/** The snapshot line: its main text and the amber part ("待确认变化 {n} 项"), empty when none. */
export function snapshotLine(overview: GameConfigOverview | null): { text: string; pending: string } {
  if (!overview) return { text: '配置快照：', pending: '' }
  let text = '配置快照：'
  const s = overview.sync
  if (overview.syncing) text += '正在同步'
  else if (s?.checkedAt) text += `同步于 ${formatDateTime(s.checkedAt)} · ${s.games ?? 0} 个游戏平台${s.failed ? `，失败 ${s.failed} 个` : ''}`
  else text += '尚未同步'
  text += ` · 已启用游戏 ${overview.items.length} 个`
  const n = pendingTotal(overview)
  return { text, pending: n ? `待确认变化 ${n} 项` : '' }
}

export function readinessText(r: PlatformGameReadiness): string {
  return `账号类型 ${r.accountTypes} · 区服 ${r.servers} · 属性 ${r.attributes}`
}

/** "螃蟹导入、盼之发布" from "pangxie:import", "panzhi:single". */
export function configsText(configs: string[]): string {
  return configs
    .map((c) => {
      const [platform = '', method = ''] = c.split(':')
      return platformName(platform) + (method === 'import' ? '导入' : '发布')
    })
    .join('、')
}

/** The template link, only when it is a web address (the host would open anything else locally). */
export function webLink(url: string): string | null {
  try {
    const u = new URL(url)
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : null
  } catch {
    return null
  }
}

/** Newest first (the service lists oldest first), the pending ones before the rest. */
export function orderChanges(changes: ConfigChange[]): ConfigChange[] {
  const newest = [...changes].reverse()
  return [...newest.filter((c) => c.status === 'pending'), ...newest.filter((c) => c.status !== 'pending')]
}

export function changeContent(c: ConfigChange): string {
  if (c.before && c.after) return `${c.before} → ${c.after}`
  return c.before || c.after || ''
}

export function changeDate(c: ConfigChange): string {
  return formatDate(c.resolvedAt ?? c.detectedAt)
}

export interface ServerNode {
  key: string
  title: string
  label: string
  id: string
  children: ServerNode[]
}

/** The tree of a snapshot's servers: each hangs under the node of its path less the last name. */
export function buildServerTree(servers: SnapshotServer[]): ServerNode[] {
  const nodes = new Map<string, { node: ServerNode; parentKey: string | null }>()
  for (const s of servers) {
    const key = s.path.join('/')
    const parentKey = s.path.length > 1 ? s.path.slice(0, -1).join('/') : null
    nodes.set(key, { node: { key, title: s.path[s.path.length - 1] ?? '', label: s.label, id: s.id, children: [] }, parentKey })
  }
  const roots: ServerNode[] = []
  for (const { node, parentKey } of nodes.values()) {
    const parent = parentKey === null ? undefined : nodes.get(parentKey)
    if (parent) parent.node.children.push(node)
    else roots.push(node)
  }
  return roots
}

/** The 盼之 id as typed: trimmed; digits only or empty. */
export function checkPanzhiId(value: string): { value: string; error: string } {
  const v = value.trim()
  return /^\d*$/.test(v) ? { value: v, error: '' } : { value: v, error: '盼之游戏 ID 只能是数字' }
}
