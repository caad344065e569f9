// The rules of the template editor: the variable groups of a scope, the checks on the plain text
// and the sample values of the preview.
import { VARIABLE_LABELS, plainText } from '@/core/notifications/rich'
import type { RichNode } from '@/core/notifications/types'
import type { ReportScope, TemplateList } from '../subscriptions/types'

export const VARIABLE_GROUPS: { label: string; keys: string[] }[] = [
  { label: '基础信息', keys: ['tenantName', 'reportName', 'reportingPeriod', 'generatedAt'] },
  { label: '租户', keys: ['tenantCount', 'enabledTenantCount', 'newTenantCount', 'expiringTenantCount', 'expiredTenantCount'] },
  {
    label: '本期业务',
    keys: [
      'newAccountCount',
      'newAccountAcquisitionCost',
      'listingSubmissionCount',
      'newSalesOrderCount',
      'salesAmount',
      'grossProfit',
      'confirmedSalesOrderCount',
      'refundCount',
      'refundAmount',
    ],
  },
  { label: '库存快照', keys: ['inStockAccountCount', 'inStockAcquisitionCost', 'problemAccountCount'] },
  {
    label: '数据完整性',
    keys: ['grossProfitCoverage', 'inStockCostMissingCount', 'inStockCostCompleteness', 'unknownAcquiredAtCount', 'pendingOrganizeCount'],
  },
]

export const VARIABLE_KEYS = Object.keys(VARIABLE_LABELS)
export const SCOPE_NAMES: Record<ReportScope, string> = { tenant: '租户', platform: '平台' }

export const allowedKeys = (variables: TemplateList['variables'] | undefined, scope: ReportScope): string[] =>
  (variables?.[scope] ?? []).map((v) => v.key)

/** The menu of 插入变量: each group limited to the scope's variables, hidden when none is. */
export function variableMenu(allowed: string[]): { label: string; items: { key: string; label: string }[] }[] {
  return VARIABLE_GROUPS.map((g) => ({
    label: g.label,
    items: g.keys.filter((k) => allowed.includes(k)).map((k) => ({ key: k, label: VARIABLE_LABELS[k] ?? k })),
  })).filter((g) => g.items.length > 0)
}

function variablesIn(n: RichNode, out: Set<string>, depth = 0): Set<string> {
  if (depth > 40) return out
  if (n.type in VARIABLE_LABELS) out.add(n.type)
  for (const c of n.content ?? []) variablesIn(c, out, depth + 1)
  return out
}

const length = (s: string) => [...s].length

/** The message of a field that breaks the length rules, or ''. */
export function fieldError(doc: RichNode, field: '标题' | '正文'): string {
  const text = plainText(doc).trim()
  if (!text) return `请填写${field}`
  const max = field === '标题' ? 100 : 5000
  return length(text) > max ? `${field}最多${max}字` : ''
}

/** "未定义的变量：…" for variables the scope does not allow, or ''. */
export function undefinedVariables(docs: RichNode[], allowed: string[]): string {
  const used = new Set<string>()
  docs.forEach((d) => variablesIn(d, used))
  const labels = [...used].filter((k) => !allowed.includes(k)).map((k) => VARIABLE_LABELS[k] ?? k)
  return labels.length ? `未定义的变量：${labels.join('、')}` : ''
}

export function sampleValue(key: string, reportName: string | undefined): string {
  if (key === 'generatedAt') return '2026-11-24 09:00'
  if (key === 'reportingPeriod') return '2026年11月23日'
  if (key === 'reportName') return reportName || '日报'
  if (key === 'tenantName') return '示例租户'
  if (/(Cost|Amount|Profit)$/.test(key)) return '1280.00'
  return '12'
}

/** The document with each variable replaced by its sample value, for the live preview. */
export function withSamples(n: RichNode, reportName: string | undefined): RichNode {
  if (n.type in VARIABLE_LABELS && !n.content) return { type: 'text', text: sampleValue(n.type, reportName) }
  return n.content ? { ...n, content: n.content.map((c) => withSamples(c, reportName)) } : n
}
