// Which row actions an account offers to a user, and which one the row shows as its button.
import type { GameAccount } from '../types'

export interface ActionContext {
  can: (key: string) => boolean
  /** The user may edit this account (edit permission plus administrator or creator). */
  mayEdit: boolean
  tab: string
}

export interface RowAction {
  key: string
  label: string
  destructive?: boolean
  disabled?: boolean
}

const present = (v: unknown) => v !== undefined && v !== null && v !== ''

export const DISTRIBUTION_PERMISSIONS = ['account.listing-create', 'account.listing-withdraw']

export function offeredActions(a: GameAccount, ctx: ActionContext): RowAction[] {
  const { can } = ctx
  const out: RowAction[] = []
  const add = (key: string, label: string, perm: boolean, when: boolean, extra: Partial<RowAction> = {}) => {
    if (perm && when) out.push({ key, label, ...extra })
  }
  const normal = a.accountStatus === '正常'
  const voided = a.accountStatus === '作废号'
  const onSale = !!a.saleListingId
  const recovering = a.recoveryStatus === '回收中'
  const refunded = present(a.sale?.refundedAmount)
  const settled = a.recoverySettleStatus === '已结算' || a.recoverySettleStatus === '超额结算'

  add('sell', '转为售中', can('account.sell'), a.status === '已上架' && normal)
  add('sale-complete', '确认已售出', can('account.sell'), onSale && a.status === '出售中', {
    disabled: (a.pendingDelistChannelIds?.length ?? 0) > 0,
  })
  add('sale-update', '修改订单', can('account.sales-update'), onSale)
  add('sale-cancel', '取消出售', can('account.sell'), onSale && a.status === '出售中')
  add('sale-revoke', '撤销成交', can('account.sales-revoke'), onSale && a.status === '已售出')
  add('recovery-complete', '完成回收', can('account.recovery-complete'), recovering)
  add('recovery-return', '退还号主', can('account.recovery-return'), recovering, { destructive: true })
  add(
    'after-sale-open',
    '转售后',
    can('account.after-sale-create'),
    !a.afterSaleOrder && !voided && ['待上架', '已上架', '出售中', '已售出'].includes(a.status) && !(a.status === '已售出' && refunded),
  )
  add('after-sale-handle', '处理售后', can('account.after-sale-handle'), !!a.afterSaleOrder)
  add('void-restore', '作废恢复', can('account.void-restore'), voided && a.status !== '已售出' && !a.voidSource && !a.mergedInto)
  add('settle', '回收结算', can('account.recovery-settle'), ctx.tab === 'recovery' && present(a.recoveryOrder?.payableAmount) && !settled)
  add('edit', '编辑资料', ctx.mayEdit, !voided)
  add('mark-problem', '标记问题号', can('account.mark-problem'), normal)
  add('restore', '恢复正常', can('account.restore'), a.accountStatus === '问题号')
  add('void', '作废账号', can('account.void'), !voided, { destructive: true })
  add('list', '上架', can('account.listing-create'), normal && (a.status === '待上架' || a.status === '已上架') && !recovering)
  add('delist', '下架', can('account.listing-withdraw'), normal && a.status === '已上架', { destructive: true })
  add('renovate', '翻新', can('account.listing-create'), normal && a.status === '已上架')
  add('sync', '同步状态', can('account.listing-create'), normal && a.status === '已上架')
  out.push({ key: 'copy-product', label: '复制商品详情' })
  return out
}

const BY_STATUS: Record<string, string> = {
  出售中: 'sale-complete',
  售后中: 'after-sale-handle',
  已上架: 'sell',
  已售出: 'after-sale-open',
  待上架: 'list',
}

/** The row's button: the first candidate that is offered and enabled. */
export function primaryAction(a: GameAccount, offered: RowAction[]): RowAction | undefined {
  let key: string | undefined
  if (a.accountStatus === '作废号') return undefined
  if (a.accountStatus === '问题号') key = 'restore'
  else if (a.recoveryStatus === '回收中') key = 'recovery-complete'
  else key = BY_STATUS[a.status]
  const found = offered.find((x) => x.key === key)
  return found && !found.disabled ? found : undefined
}

/** Whether a user may select rows at all. */
export function canSelectRows(can: (key: string) => boolean): boolean {
  return can('account.batch') || can('account.mark-problem') || DISTRIBUTION_PERMISSIONS.some(can)
}

/** Recovery orders a batch settlement takes, with the sum still owed in cents-exact text. */
export function settleable(rows: GameAccount[]): GameAccount[] {
  return rows.filter(
    (r) => present(r.recoveryOrder?.payableAmount) && r.recoverySettleStatus !== '已结算' && r.recoverySettleStatus !== '超额结算',
  )
}
