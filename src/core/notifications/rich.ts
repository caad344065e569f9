// Read-only rendering of a rich document as plain elements and text nodes: nothing from the
// document is ever parsed as markup.
import { h, type VNode, type VNodeChild } from 'vue'
import type { RichNode } from './types'

/** Labels of the template variables; a variable node shows "{label}". */
export const VARIABLE_LABELS: Readonly<Record<string, string>> = {
  tenantName: '租户名称',
  reportName: '报表名称',
  reportingPeriod: '统计周期',
  generatedAt: '生成时间',
  tenantCount: '租户总数',
  enabledTenantCount: '启用租户数',
  newTenantCount: '新增租户数',
  expiringTenantCount: '30 天内到期租户数',
  expiredTenantCount: '已到期租户数',
  newAccountCount: '新收号账号数',
  newAccountAcquisitionCost: '新收号回收价',
  listingSubmissionCount: '提交上架次数',
  newSalesOrderCount: '成交单数',
  salesAmount: '销售额',
  grossProfit: '毛利',
  confirmedSalesOrderCount: '确认售出单数',
  refundCount: '退款笔数',
  refundAmount: '退款金额',
  inStockAccountCount: '在库账号数',
  inStockAcquisitionCost: '在库回收价',
  problemAccountCount: '问题号数',
  grossProfitCoverage: '毛利覆盖单数',
  inStockCostMissingCount: '在库回收价未知账号数',
  inStockCostCompleteness: '在库回收价完整率',
  unknownAcquiredAtCount: '入库时间未知账号数',
  pendingOrganizeCount: '待整理事项数',
}

const MAX_DEPTH = 40

function isNode(n: unknown): n is RichNode {
  return !!n && typeof n === 'object' && typeof (n as RichNode).type === 'string'
}

function children(n: RichNode, depth: number): VNodeChild[] {
  if (!Array.isArray(n.content) || depth >= MAX_DEPTH) return []
  return n.content.filter(isNode).map((c) => renderNode(c, depth + 1))
}

function textNode(n: RichNode): VNodeChild {
  const text = typeof n.text === 'string' ? n.text : ''
  const bold = Array.isArray(n.marks) && n.marks.some((m) => m && m.type === 'bold')
  return bold ? h('strong', text) : text
}

function headingLevel(n: RichNode): 1 | 2 | 3 {
  const level = Number(n.attrs?.level)
  return level === 1 || level === 2 ? level : 3
}

function listStart(n: RichNode): number {
  const start = Number(n.attrs?.start)
  return Number.isInteger(start) ? start : 1
}

export function renderNode(n: RichNode, depth = 0): VNodeChild {
  switch (n.type) {
    case 'doc':
      return h('div', { class: 'qc-rich' }, children(n, depth))
    case 'paragraph':
      return h('p', children(n, depth))
    case 'text':
      return textNode(n)
    case 'heading': {
      const level = headingLevel(n)
      return h(`h${level + 2}`, { class: `qc-rich__h${level}` }, children(n, depth))
    }
    case 'bulletList':
      return h('ul', children(n, depth))
    case 'orderedList':
      return h('ol', { start: listStart(n) }, children(n, depth))
    case 'listItem':
      return h('li', children(n, depth))
    case 'horizontalRule':
      return h('hr')
    case 'hardBreak':
      return h('br')
    default:
      // A variable atom, or a node this version does not know: its children, else its label.
      if (Array.isArray(n.content) && n.content.length) return h('span', children(n, depth))
      return h('span', { class: 'qc-rich__var' }, `{${VARIABLE_LABELS[n.type] ?? n.type}}`)
  }
}

/** The document as elements; a root that is no node renders nothing. */
export function renderDoc(doc: unknown): VNode | null {
  if (!isNode(doc)) return null
  const out = renderNode(doc)
  return typeof out === 'object' && out !== null && !Array.isArray(out) ? (out as VNode) : h('div', { class: 'qc-rich' }, [out])
}

const RULE = '─'.repeat(10)

function plainChildren(n: RichNode, sep: string, as: 'key' | 'label', depth: number): string {
  if (!Array.isArray(n.content) || depth >= MAX_DEPTH) return ''
  return n.content.filter(isNode).map((c) => plain(c, as, depth + 1)).join(sep)
}

function plainList(n: RichNode, as: 'key' | 'label', depth: number): string {
  if (!Array.isArray(n.content) || depth >= MAX_DEPTH) return ''
  let i = listStart(n)
  return n.content
    .filter(isNode)
    .map((item) => (n.type === 'bulletList' ? '• ' : `${i++}. `) + plain(item, as, depth + 1))
    .join('\n')
}

function plain(n: RichNode, as: 'key' | 'label', depth: number): string {
  switch (n.type) {
    case 'text':
      return typeof n.text === 'string' ? n.text : ''
    case 'hardBreak':
      return '\n'
    case 'horizontalRule':
      return RULE
    case 'doc':
    case 'listItem':
      return plainChildren(n, '\n', as, depth)
    case 'bulletList':
    case 'orderedList':
      return plainList(n, as, depth)
    case 'paragraph':
    case 'heading':
      return plainChildren(n, '', as, depth)
    default:
      if (n.type in VARIABLE_LABELS && !Array.isArray(n.content)) {
        return `{${as === 'key' ? n.type : VARIABLE_LABELS[n.type]}}`
      }
      // a node this version does not know: its text
      return (typeof n.text === 'string' ? n.text : '') + plainChildren(n, '', as, depth)
  }
}

/**
 * The plain text of a document, for length checks and the text form of a report: a variable gives
 * "{key}", or "{label}" where people read it (the template list's title column).
 */
export function plainText(doc: unknown, variables: 'key' | 'label' = 'key'): string {
  return isNode(doc) ? plain(doc, variables, 0) : ''
}
