// The batch menu under the table and the dialogs it leads to: settlement and the distribution
// actions go to the account dialog host, edits to the batch dialog.
import { computed, ref } from 'vue'
import { showWarning } from '@/core/api'
import type { BatchOption } from '@/core/components'
import type { GameAccount } from '../types'
import { canSelectRows, settleable } from './actions'
import type { BatchMode } from './batch'
import type { InventoryPage } from './inventory-page'
import { sumMoney } from './money'
import { raise } from './row-actions'

const DISTRIBUTION = ['list', 'delist', 'renovate', 'sync']

export function useBatchActions(page: InventoryPage) {
  const { can, tab, selectedRows } = page
  const selectable = computed(() => canSelectRows(can))
  const mode = ref<BatchMode>('price')
  const rows = ref<GameAccount[]>([])
  const open = ref(false)

  const options = computed<BatchOption[]>(() => {
    const opts: BatchOption[] = []
    if (tab.value === 'recovery' && can('account.recovery-settle')) opts.push({ key: 'settle', label: '批量结算' })
    if (can('account.listing-create')) opts.push({ key: 'list', label: '上架' })
    if (can('account.listing-withdraw')) opts.push({ key: 'delist', label: '下架', variant: 'danger' })
    if (can('account.listing-create')) opts.push({ key: 'renovate', label: '翻新' }, { key: 'sync', label: '同步状态' })
    if (can('account.batch')) {
      const off = !selectedRows.value.some((r) => page.mayEdit(r, 'account.batch'))
      opts.push({ key: 'edit', label: '批量修改', disabled: off }, { key: 'price', label: '改价', disabled: off }, { key: 'tags', label: '修改标签', disabled: off })
    }
    return opts
  })

  function onBatch(key: string, chosen: GameAccount[]): void {
    if (key === 'settle') {
      const due = settleable(chosen)
      if (!due.length) {
        showWarning('所选回收单都已结清或缺回收价')
        return
      }
      raise({ key: 'settle', accounts: due, unsettled: sumMoney(due.map((r) => r.recoveryOrder?.unsettledAmount)), tab: tab.value })
      return
    }
    if (DISTRIBUTION.includes(key)) {
      raise({ key, accounts: chosen, tab: tab.value })
      return
    }
    mode.value = key as BatchMode
    rows.value = chosen.filter((r) => page.mayEdit(r, 'account.batch'))
    open.value = true
  }

  /** "按分发标签改价": the price dialog on the tag scope, with the selection let go. */
  function openTagPrice(): void {
    page.selection.value = {}
    mode.value = 'price'
    rows.value = []
    open.value = true
  }

  return { selectable, options, onBatch, openTagPrice, mode, rows, open }
}
