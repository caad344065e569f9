// The states of an account and the rules built on them, named once. The flow status moves an
// account from intake to sale; the condition marks problem and void accounts beside it. The list
// treats the two abnormal conditions as further states.

export const FLOW_STATUSES = ['待上架', '已上架', '出售中', '已售出', '售后中'] as const
export const CONDITIONS = ['正常', '问题号', '作废号'] as const
export type FlowStatus = (typeof FLOW_STATUSES)[number]
export type AccountCondition = (typeof CONDITIONS)[number]

/** The states the list filters and counts by, in their order. */
export const LIST_STATES = [...FLOW_STATUSES, '问题号', '作废号'] as const
export type ListState = (typeof LIST_STATES)[number]

interface StateOf {
  status: string
  accountStatus?: string
}

/** An abnormal condition stands for the account, else its flow status. */
export function listState(a: StateOf): string {
  return a.accountStatus === '问题号' || a.accountStatus === '作废号' ? a.accountStatus : a.status
}

const HELD: readonly string[] = ['待上架', '已上架', '出售中', '售后中']
const VALUED: readonly string[] = ['待上架', '已上架', '出售中']
const BY_TAG: readonly string[] = ['待上架', '已上架']

/**
 * Held for the duplicate check: the merchant still holds the login, so another account with the
 * same game login cannot be taken in. Everything except sold and void accounts.
 */
export function heldForDuplicateCheck(a: StateOf): boolean {
  return HELD.includes(a.status) && a.accountStatus !== '作废号'
}

/** Counted in the stock's value: waiting, listed or being sold, not void (problem accounts count). */
export function countedInStockValue(a: StateOf): boolean {
  return VALUED.includes(a.status) && a.accountStatus !== '作废号'
}

/** Reached by a price change over distribution tags: waiting or listed, not void. */
export function repricedByTag(a: StateOf): boolean {
  return BY_TAG.includes(a.status) && a.accountStatus !== '作废号'
}
