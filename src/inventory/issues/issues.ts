// The rules of the issue dialog, kept apart from its screens: tabs, groups, labels, what the
// bulk choices send, and the synchronisation prompt's remembered total.
import type { AccountIssue, FillItem, IssueAccount, IssueCandidate, IssueSummary, IssueType } from './types'

export const ISSUE_TYPES: IssueType[] = ['信息冲突', '改价未同步', '撤下后在售', '疑似重复', '多店在售', '待关联', '待补录']

export const ISSUE_EXPLANATIONS: Record<IssueType, string> = {
  信息冲突: '已关联的平台商品与本地账号的游戏账号、账号类型或销售状态不一致',
  改价未同步: '同一账号改价后，有店铺改价成功、这个店铺改价失败，平台间售价不一致；改价成功或售价一致后自动关闭',
  撤下后在售: '我方已撤下的店铺记录，平台商品又被重新上架或在撤下后成交；账号保持原状态，请人工核对',
  疑似重复: '同游戏、同游戏账号的多个本地账号',
  多店在售: '同一账号在同平台多个店铺都有在售商品，请核对是否重复发布；一处卖出会自动下架其他店铺',
  待关联: '不能可靠确认归属的平台商品或导入行，未计入正式库存',
  待补录: '已入库但缺回收价或真实入库时间的账号',
}

export const GROUPED_TYPES: IssueType[] = ['信息冲突', '改价未同步', '撤下后在售']

export const HISTORY_LABELS: Record<string, string> = {
  adopt: '采用平台数据',
  auto: '自动处理',
  create: '确认为新账号',
  distinct: '确认为不同账号',
  ignore: '暂不处理',
  keep: '保留本地数据',
  link: '关联已有账号',
  merge: '合并账号',
  unlink: '解除错误关联',
}

export const FIELD_SOURCE_LABELS: Record<string, string> = {
  history: '升级推定',
  manual: '人工',
  pangxie: '螃蟹',
  panzhi: '盼之',
  'platform-shelved': '平台首次上架时间',
  stock: '确认入库',
}

export const historyLabel = (action: string) => HISTORY_LABELS[action] ?? action

/** The tabs: the types with open issues plus the current one, in the fixed order. */
export function issueTabs(summary: IssueSummary, current: IssueType | null): IssueType[] {
  return ISSUE_TYPES.filter((t) => (summary.counts[t] ?? 0) > 0 || t === current)
}

/** The type to show: the current one while it has issues, else the first that has some. */
export function chooseType(summary: IssueSummary, current: IssueType | null): IssueType | null {
  if (current && (summary.counts[current] ?? 0) > 0) return current
  return ISSUE_TYPES.find((t) => (summary.counts[t] ?? 0) > 0) ?? current
}

/** "全部保持现状" is offered when open issues other than "待补录" exist. */
export function keepAllCount(summary: IssueSummary): number {
  return ISSUE_TYPES.filter((t) => t !== '待补录').reduce((n, t) => n + (summary.counts[t] ?? 0), 0)
}

export function keepAllText(summary: IssueSummary): string {
  const fill = (summary.counts['待补录'] ?? 0) > 0 ? '，待补录仍需逐个补录' : ''
  return `${keepAllCount(summary)} 项一并处理：信息冲突保留本地数据，疑似重复确认为不同账号，多店在售确认无误，撤下后在售确认已核对，改价未同步保持现状，待关联暂不处理；处理后不再提醒${fill}`
}

/** Where an issue's source is: "Excel" for an import row, else the platform, else "平台". */
export function sourceName(i: AccountIssue): string {
  if (i.channel === 'excel' || i.sourceKind === 'excel') return 'Excel'
  return i.channelName || '平台'
}

export interface IssueGroup {
  key: string
  number: string
  line: string
  accountId?: string
  first: AccountIssue
  issues: AccountIssue[]
}

/** The grouped list: by account (or issue), source channel and product number. */
export function groupIssues(items: AccountIssue[]): IssueGroup[] {
  const groups = new Map<string, IssueGroup>()
  for (const i of items) {
    const key = [i.account?.id ?? i.id, i.channel ?? '', i.externalCode ?? i.externalId ?? ''].join('|')
    let g = groups.get(key)
    if (!g) {
      const source = i.channel === 'excel' ? 'Excel 导入' : i.storeName || i.channelName || ''
      g = {
        key,
        number: i.account?.number ?? '—',
        line: [i.account?.gameName ?? i.gameName, source, i.externalCode ?? i.externalId].filter(Boolean).join(' · '),
        accountId: i.account?.id,
        first: i,
        issues: [],
      }
      groups.set(key, g)
    }
    g.issues.push(i)
  }
  return [...groups.values()]
}

const NOT_CORRECTABLE = new Set(['status', 'realNameStatus'])
export const mayCorrect = (field = '') => !NOT_CORRECTABLE.has(field) && !field.startsWith('gameAttributes.')
export const mayAdopt = (field = '') => field !== 'status'

export function shownValue(v: unknown, time: (s: string) => string): string {
  if (v === null || v === undefined || v === '') return '空'
  if (typeof v === 'string' && /^\d{4}-\d\d-\d\dT/.test(v)) return time(v)
  return typeof v === 'string' ? v : JSON.stringify(v)
}

/** What the fill dialog offers across the chosen issues. */
export function fillNeeds(issues: AccountIssue[]) {
  const lacksCost = issues.some((i) => !i.account?.costPrice && (i.fields ?? []).includes('costPrice'))
  const lacksTime = issues.some((i) => !i.account?.acquiredAt && (i.fields ?? []).includes('acquiredAt'))
  const shelvable = issues.filter((i) => !i.account?.acquiredAt && i.recommend?.acquiredAt)
  return { lacksCost, lacksTime, shelvable }
}

export const MONEY = /^\d{1,10}(\.\d{1,2})?$/

/** The fill dialog's refusal of what was entered, or '' when it may be sent. */
export function fillError(input: { costPrice: string; acquiredAt: string; useShelvedAt: boolean; reason: string }): string {
  const cost = input.costPrice.trim()
  if (cost && !MONEY.test(cost)) return '金额最多两位小数'
  if (input.reason.length > 200) return '最多 200 字'
  if (!cost && !input.acquiredAt && !input.useShelvedAt) return '请填写回收价或入库时间'
  return ''
}

/** The correction dialog's refusal of the value, or '' when it may be sent. */
export function correctionError(field: string, value: string): string {
  const v = value.trim()
  if (!v) return field === 'costPrice' ? '请填写回收价' : '请填写修正后的值'
  if (field === 'costPrice' && !MONEY.test(v)) return '金额最多两位小数'
  return ''
}

export interface LinkChoice {
  id: string
  number: string
  line: string
  basis: string
}

/**
 * The link dialog's choices: the issue's candidates with their basis, then the search results
 * ("搜索结果"), each account once. Candidates come as `{ account, basis }` or flat.
 */
export function linkChoices(candidates: IssueCandidate[], found: IssueAccount[]): LinkChoice[] {
  const seen = new Set<string>()
  const out: LinkChoice[] = []
  const lineOf = (a: Partial<IssueAccount>) =>
    [a.loginAccount || '无游戏账号', [a.accountTypeName, a.serverName].filter(Boolean).join(' · '), a.status].filter(Boolean).join(' · ')
  for (const c of candidates) {
    const id = c.account?.id ?? c.accountId
    if (!id || seen.has(id)) continue
    seen.add(id)
    out.push({ id, number: c.account?.number ?? c.number ?? '', line: c.account ? lineOf(c.account) : '', basis: c.basis ?? '' })
  }
  for (const a of found) {
    if (seen.has(a.id)) continue
    seen.add(a.id)
    out.push({ id: a.id, number: a.number, line: lineOf(a), basis: '搜索结果' })
  }
  return out
}

/** Each account gets only what it lacks; accounts that would receive nothing are left out. */
export function fillItems(
  issues: AccountIssue[],
  input: { costPrice: string; acquiredAt: string; useShelvedAt: boolean },
): FillItem[] {
  const out: FillItem[] = []
  for (const i of issues) {
    const a = i.account
    if (!a) continue
    const item: FillItem = { accountId: a.id }
    const lacks = i.fields ?? []
    if (input.costPrice.trim() && lacks.includes('costPrice') && !a.costPrice) item.costPrice = input.costPrice.trim()
    if (lacks.includes('acquiredAt') && !a.acquiredAt) {
      if (input.useShelvedAt && i.recommend?.acquiredAt) item.useShelvedAt = true
      else if (input.acquiredAt) item.acquiredAt = input.acquiredAt
    }
    if (item.costPrice || item.acquiredAt || item.useShelvedAt) out.push(item)
  }
  return out
}

export const MERGE_CHOOSABLE = ['accountTypeName', 'serverName', 'realNameStatus', 'costPrice', 'acquiredAt', 'sellingPrice'] as const
export type MergeField = (typeof MERGE_CHOOSABLE)[number]
/** The service's field name of each choosable row. */
export const MERGE_WIRE: Record<MergeField, string> = {
  accountTypeName: 'accountType',
  serverName: 'serverId',
  realNameStatus: 'realNameStatus',
  costPrice: 'costPrice',
  acquiredAt: 'acquiredAt',
  sellingPrice: 'sellingPrice',
}

const empty = (v: unknown) => v === null || v === undefined || v === ''

export function differs(accounts: IssueAccount[], field: keyof IssueAccount): boolean {
  const seen = new Set(accounts.map((a) => JSON.stringify(a[field] ?? null)))
  return seen.size > 1
}

/**
 * For every differing choosable field, the account whose value survives: the explicit choice,
 * else the main account when its value is not empty, else the first account with a value.
 */
export function mergeValues(accounts: IssueAccount[], primaryId: string, chosen: Partial<Record<MergeField, string>>): Record<string, string> {
  const out: Record<string, string> = {}
  const primary = accounts.find((a) => a.id === primaryId)
  for (const f of MERGE_CHOOSABLE) {
    if (!differs(accounts, f)) continue
    const pick = chosen[f] ?? (primary && !empty(primary[f]) ? primary.id : accounts.find((a) => !empty(a[f]))?.id)
    if (pick) out[MERGE_WIRE[f]] = pick
  }
  return out
}

/**
 * The synchronisation prompt's memory: the remembered "own-sync" total starts at 0; growth opens
 * the dialog, a drop lowers what is remembered.
 */
export function createSyncGate() {
  let remembered = 0
  return {
    /** Takes a fresh total; answers whether the prompt opens. */
    check(total: number): boolean {
      const grew = total > remembered
      remembered = total
      return grew
    },
    get remembered() {
      return remembered
    },
  }
}

export const badgeText = (n: number) => (n > 99 ? '99+' : String(n))
