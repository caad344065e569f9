// The order panels raise account actions with the account read afresh (its listings and current
// sale for the sale dialogs), like the inventory rows do.
import { showWarning } from '@/core/api'
import { getGameAccountDetailApi } from '../api'
import { raiseAccountAction, UNAVAILABLE_ACTION, type AccountActionDetail } from '../accounts/account-action'

export async function raiseForAccount(key: string, accountId: string, tab: string): Promise<void> {
  if (key === 'detail') {
    if (!raiseAccountAction({ key: 'detail', accountId, tab })) showWarning(UNAVAILABLE_ACTION)
    return
  }
  let detail: AccountActionDetail
  try {
    const answer = await getGameAccountDetailApi(accountId)
    detail = { key, account: answer.account, listings: answer.listings ?? [], tab }
    if (key === 'sale-update' || key === 'sale-complete') {
      const sale = (answer.listings ?? []).find((l) => l.id === answer.account.saleListingId)?.sale
      if (!sale) return void showWarning('未找到当前销售记录，请刷新后重试')
      detail.sale = sale
    }
  } catch {
    return
  }
  if (!raiseAccountAction(detail)) showWarning(UNAVAILABLE_ACTION)
}
