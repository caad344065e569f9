// A change made in the issue dialog; the synchronisation prompt refreshes its totals on it.
import { defineChannel } from '@/core/events'

export const issuesChanged = defineChannel('account-issues-changed')

/** An issue dialog closed; the prompt may check again once the one it opened is gone. */
export const issueDialogClosed = defineChannel<{ scope?: string }>('account-issues-dialog-closed')
