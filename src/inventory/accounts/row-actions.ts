// What a row offers and what choosing it does: the actions go to the account dialog host, some
// after loading the account's detail; copying and the password reveal.
import { showApiError, showSuccess, showWarning } from '@/core/api'
import { getGameAccountApi, getGameAccountDetailApi, revealAccountPasswordApi } from '../api'
import type { GameAccount } from '../types'
import { raiseAccountAction, UNAVAILABLE_ACTION, type AccountActionDetail } from './account-action'
import { offeredActions, primaryAction, type RowAction } from './actions'
import type { InventoryPage } from './inventory-page'
import { cachedReveal, usePasswordCache } from './passwords'

/** Dialogs of the detail, listing and sale flows live with the host; they answer on the changed-accounts channel. */
export function raise(detail: AccountActionDetail): void {
  if (!raiseAccountAction(detail)) showWarning(UNAVAILABLE_ACTION)
}

export async function copyText(text: string, done: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text)
    showSuccess(done)
  } catch (e) {
    showApiError(e)
  }
}

const NEEDS_DETAIL = ['sell', 'sale-update', 'sale-complete', 'sale-revoke']
const NEEDS_SALE = ['sale-update', 'sale-complete']

export function useRowActions(page: InventoryPage) {
  const { can, tab } = page
  const passwords = usePasswordCache()

  const actionsOf = (row: GameAccount) => offeredActions(row, { can, mayEdit: page.mayEdit(row), tab: tab.value })
  const primaryOf = (row: GameAccount) => primaryAction(row, actionsOf(row))
  const menuOf = (row: GameAccount) => {
    const p = primaryOf(row)
    return actionsOf(row).filter((a) => a.key !== p?.key)
  }

  async function copyPassword(row: GameAccount): Promise<void> {
    try {
      const pw = await cachedReveal(passwords, row.id, row.version, (id) => revealAccountPasswordApi(id))
      await copyText(pw, '已复制密码')
    } catch {
      // reported by the error notice
    }
  }
  async function copyProduct(row: GameAccount): Promise<void> {
    try {
      const a = await getGameAccountApi(row.id)
      await copyText(`${a.productTitle ?? ''}\n\n${a.productDescription ?? ''}`, '已复制标题和描述')
    } catch {
      // reported by the error notice
    }
  }

  async function run(row: GameAccount, action: RowAction | { key: string }): Promise<void> {
    if (action.key === 'copy-product') {
      await copyProduct(row)
      return
    }
    const detail: AccountActionDetail = { key: action.key, account: row, tab: tab.value }
    if (NEEDS_DETAIL.includes(action.key)) {
      try {
        const answer = await getGameAccountDetailApi(row.id)
        detail.account = answer.account
        detail.listings = answer.listings ?? []
        if (NEEDS_SALE.includes(action.key)) {
          const sale = (answer.listings ?? []).find((l) => l.id === row.saleListingId)?.sale
          if (!sale) {
            showWarning('未找到当前销售记录，请刷新后重试')
            return
          }
          detail.sale = sale
        }
      } catch {
        return
      }
    }
    raise(detail)
  }

  return { primaryOf, menuOf, run, copyPassword }
}

export type RowActions = ReturnType<typeof useRowActions>
