// 智能改价's texts and rules: labels, the plain-language summaries, the form checks and bodies.
import type { PricingBasis, PricingBatchBody, PricingBatchType, PricingRule, PricingRuleBody, PriceLogStore } from '../types'

export const TABS = ['rules', 'batches', 'logs'] as const
export type PricingTab = (typeof TABS)[number]

export const BASIS: Record<PricingBasis, { label: string; help: string }> = {
  stocked: { label: '系统入库时间', help: '从账号录入系统起计算滞销天数' },
  renovated: { label: '翻新时间', help: '从最近一次翻新起计算滞销天数' },
}
export const BATCH_TYPES: Record<PricingBatchType, { label: string; help: string }> = {
  oldest: { label: '最远批次', help: '每次从依据时间最早的账号起取' },
  rolling: { label: '滚动批次', help: '降过的账号从上次改价起重新计时' },
}
/** The screen's assumption until the service has told the quota. */
export const DEFAULT_BATCH_QUOTA = { todayRuns: 0, dailyLimit: 3 }

const joined = (names: readonly string[]) => names.join('、')
const dash = (v: string | number | null | undefined) => (v === '' || v === null || v === undefined ? '—' : String(v))

/** "不限", or "{min or 0} ~ {max or 不限}". */
export function priceRangeText(min: string, max: string): string {
  if (!min.trim() && !max.trim()) return '不限'
  return `${min.trim() || '0'} ~ ${max.trim() || '不限'}`
}

/** Up to three names joined, more as the first three and "等 n 个游戏"; none: the given text. */
export function gamesText(names: readonly string[], none: string): string {
  if (!names.length) return none
  if (names.length > 3) return `${joined(names.slice(0, 3))}等 ${names.length} 个游戏`
  return joined(names)
}

interface ScopeParts {
  gameNames: readonly string[]
  tagNames: readonly string[]
  minPrice: string
  maxPrice: string
  basis: PricingBasis
  waitDays: string | number
}
function scopeText(p: ScopeParts, noGames: string): string {
  let s = `${gamesText(p.gameNames, noGames)}中`
  if (p.tagNames.length) s += `分发标签为 ${joined(p.tagNames)}、`
  if (p.minPrice.trim() || p.maxPrice.trim()) s += `报价 ${priceRangeText(p.minPrice, p.maxPrice)} 元、`
  s += `${BASIS[p.basis].label.replace('系统', '')}满 ${dash(p.waitDays)} 天的已上架账号`
  return s
}
const floorText = (rate: string) => `不低于回收价 ×（1 + ${rate.trim() || '0'}%）`

export function ruleSummary(p: ScopeParts & { runTime: string; batchType: PricingBatchType; dailyLimit: string | number; percent: string; minProfitRate: string }): string {
  return `每天 ${dash(p.runTime)} 对${scopeText(p, '所选游戏')}按${BATCH_TYPES[p.batchType].label}取最多 ${dash(p.dailyLimit)} 个，各降 ${dash(p.percent)}%，${floorText(p.minProfitRate)}`
}

export function batchSummary(p: ScopeParts & { ownerNames: readonly string[]; batchType: PricingBatchType; amount: string; minProfitRate: string }): string {
  const owners = p.ownerNames.length ? `归属 ${joined(p.ownerNames)} 的` : ''
  return `立即对${owners}${scopeText(p, '全部游戏')}按${BATCH_TYPES[p.batchType].label}各减 ¥${dash(p.amount)}，${floorText(p.minProfitRate)}，今天已降过的不再降`
}

// ---- lines of the lists ----

export const ruleLastRun = (r: Pick<PricingRule, 'lastRunAt' | 'lastRunCount'>, date: (iso: string) => string) =>
  r.lastRunAt ? `${date(r.lastRunAt)} · 降价 ${r.lastRunCount ?? 0} 个` : '—'

export const storeLine = (s: PriceLogStore) => `${s.storeName}：${s.oldQuote ?? '—'} → ${s.error || s.newQuote || '—'}`

export const sourceLabel = (source: string) => (source === 'rule' ? '定时降价' : '单次降价')

// ---- the forms ----

const MONEY = /^\d{1,10}(\.\d{1,2})?$/
const PERCENT = /^\d{1,4}(\.\d{1,2})?$/
const WHOLE = /^-?\d+$/

export interface RuleForm {
  gameIds: string[]
  distributionTagIds: string[]
  minPrice: string
  maxPrice: string
  waitDays: string
  percent: string
  minProfitRate: string
  basis: PricingBasis
  batchType: PricingBatchType
  runTime: string
  dailyLimit: string
  enabled: boolean
}
export interface BatchForm {
  gameIds: string[]
  ownerIds: string[]
  distributionTagIds: string[]
  minPrice: string
  maxPrice: string
  waitDays: string
  amount: string
  minProfitRate: string
  basis: PricingBasis
  batchType: PricingBatchType
}
export type FormErrors = Partial<Record<string, string>>

export function initialRuleForm(r?: PricingRule): RuleForm {
  return {
    gameIds: [...(r?.gameIds ?? [])],
    distributionTagIds: [...(r?.distributionTagIds ?? [])],
    minPrice: r?.minPrice ?? '',
    maxPrice: r?.maxPrice ?? '',
    waitDays: String(r?.waitDays ?? 7),
    percent: r ? trimZeros(r.percent) : '5',
    minProfitRate: r ? trimZeros(r.minProfitRate) : '10',
    basis: r?.basis ?? 'stocked',
    batchType: r?.batchType ?? 'oldest',
    runTime: r?.runTime ?? '03:00',
    dailyLimit: String(r?.dailyLimit ?? 50),
    enabled: r?.enabled ?? true,
  }
}
export function initialBatchForm(): BatchForm {
  return {
    gameIds: [],
    ownerIds: [],
    distributionTagIds: [],
    minPrice: '',
    maxPrice: '',
    waitDays: '7',
    amount: '',
    minProfitRate: '0',
    basis: 'stocked',
    batchType: 'oldest',
  }
}
/** "5.00" → "5", "10.50" → "10.5": the form shows what was typed. */
export function trimZeros(v: string): string {
  return v.includes('.') ? v.replace(/0+$/, '').replace(/\.$/, '') : v
}

function checkPrices(f: { minPrice: string; maxPrice: string }, e: FormErrors): void {
  const min = f.minPrice.trim()
  const max = f.maxPrice.trim()
  if (min && !MONEY.test(min)) e.minPrice = '须为金额，最多两位小数'
  if (max && !MONEY.test(max)) e.maxPrice = '须为金额，最多两位小数'
  if (!e.minPrice && !e.maxPrice && min && max && Number(min) > Number(max)) e.maxPrice = '最小金额不能大于最大金额'
}
function checkDays(v: string, e: FormErrors, key = 'waitDays'): void {
  const t = v.trim()
  if (!WHOLE.test(t)) e[key] = '须为整数'
  else if (Number(t) < 3) e[key] = '不得低于 3 天'
  else if (Number(t) > 365) e[key] = '最大 365'
}
function checkRate(v: string, e: FormErrors): void {
  if (!PERCENT.test(v.trim())) e.minProfitRate = '须为百分比，最多两位小数'
}

export function validateRuleForm(f: RuleForm): FormErrors {
  const e: FormErrors = {}
  if (!f.gameIds.length) e.gameIds = '请选择游戏'
  checkPrices(f, e)
  checkDays(f.waitDays, e)
  const p = f.percent.trim()
  if (!PERCENT.test(p)) e.percent = '须为百分比，最多两位小数'
  else if (Number(p) < 1 || Number(p) > 99) e.percent = '须在 1% 到 99% 之间'
  checkRate(f.minProfitRate, e)
  if (!/^([01]\d|2[0-3]):[0-5]\d$/.test(f.runTime.trim())) e.runTime = '格式为 HH:MM'
  const d = f.dailyLimit.trim()
  if (!WHOLE.test(d)) e.dailyLimit = '须为整数'
  else if (Number(d) < 1) e.dailyLimit = '最小 1'
  else if (Number(d) > 1000) e.dailyLimit = '最大 1000'
  return e
}

export function validateBatchForm(f: BatchForm): FormErrors {
  const e: FormErrors = {}
  checkPrices(f, e)
  checkDays(f.waitDays, e)
  const a = f.amount.trim()
  if (!MONEY.test(a)) e.amount = '须为金额，最多两位小数'
  else if (Number(a) <= 0) e.amount = '须大于 0'
  checkRate(f.minProfitRate, e)
  return e
}

export function ruleBody(f: RuleForm): PricingRuleBody {
  return {
    gameIds: f.gameIds,
    distributionTagIds: f.distributionTagIds,
    minPrice: f.minPrice.trim(),
    maxPrice: f.maxPrice.trim(),
    basis: f.basis,
    batchType: f.batchType,
    waitDays: Number(f.waitDays.trim()),
    percent: f.percent.trim(),
    minProfitRate: f.minProfitRate.trim(),
    runTime: f.runTime.trim(),
    dailyLimit: Number(f.dailyLimit.trim()),
    enabled: f.enabled,
  }
}
export function batchBody(f: BatchForm): PricingBatchBody {
  return {
    gameIds: f.gameIds,
    ownerIds: f.ownerIds,
    distributionTagIds: f.distributionTagIds,
    minPrice: f.minPrice.trim(),
    maxPrice: f.maxPrice.trim(),
    waitDays: Number(f.waitDays.trim()),
    amount: f.amount.trim(),
    minProfitRate: f.minProfitRate.trim(),
    basis: f.basis,
    batchType: f.batchType,
  }
}

/** The quota's badge and whether another batch may start. */
export function quotaState(q: { todayRuns: number; dailyLimit: number }): { badge: string; usedUp: boolean; notice: string } {
  const usedUp = q.todayRuns >= q.dailyLimit
  return {
    badge: `今天已执行 ${q.todayRuns} / ${q.dailyLimit} 次`,
    usedUp,
    notice: usedUp ? `为维持第三方平台稳定，每天最多执行 ${q.dailyLimit} 次，今天已用完，请明天再试` : '',
  }
}

/**
 * "单次降价": reads the quota, then opens the dialog once. Presses while the read runs or the
 * dialog is open are ignored; a failed read opens nothing.
 */
export function createBatchOpener<Q>(read: () => Promise<Q>, isOpen: () => boolean, open: (quota: Q) => void, fail: (e: unknown) => void) {
  let reading = false
  return {
    get reading() {
      return reading
    },
    async press(): Promise<void> {
      if (reading || isOpen()) return
      reading = true
      try {
        const q = await read()
        if (!isOpen()) open(q)
      } catch (e) {
        fail(e)
      } finally {
        reading = false
      }
    },
  }
}
