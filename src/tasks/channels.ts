// Signals of the task center: other screens open its side sheet (with an account number or a view);
// the panel says when its rows changed, so the menu badge looks again.
import { defineChannel } from '@/core/events'
import type { TaskView } from './types'

export const taskCenterRequested = defineChannel<{ keyword?: string; view?: TaskView }>('task-center-requested')
export const tasksRefreshed = defineChannel('tasks-refreshed')
