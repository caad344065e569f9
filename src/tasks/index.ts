// What the task center offers other subsystems: opening its side sheet.
export { taskCenterRequested } from './channels'
export type { TaskView } from './types'
