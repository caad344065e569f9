// Opening the issue dialog from outside the inventory: the task center's sync tasks.
import { raise } from '../accounts/row-actions'

/** The findings of the syncs the user started, as the prompt after a sync shows them. */
export function openSyncIssues(): void {
  raise({
    key: 'organize',
    scope: 'own-sync',
    title: '处理同步结果',
    description: '你发起的账号同步发现以下事项；关闭后可在左侧「同步待处理」或任务中心的同步任务里再打开',
  })
}
