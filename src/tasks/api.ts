// Service calls of the task center.
import { api, type RequestOptions } from '@/core/api'
import type { TaskAction, TaskActionBody, TaskChangesAnswer, TaskDetail, TaskListAnswer } from './types'

const seg = (id: string) => encodeURIComponent(id)
type Params = Record<string, string | number>

export function listPlatformTasksApi(params: Params, options: RequestOptions = {}): Promise<TaskListAnswer> {
  return api.get<TaskListAnswer>('/platform-tasks', { ...options, params })
}

/** The number of active tasks, for the menu badge. */
export async function countActiveTasksApi(options: RequestOptions = {}): Promise<number> {
  const a = await api.get<TaskListAnswer>('/platform-tasks', { ...options, params: { active: '1', page: 1, pageSize: 1 } })
  return Number(a?.total ?? 0)
}

export function listPlatformTaskChangesApi(params: Params, options: RequestOptions = {}): Promise<TaskChangesAnswer> {
  return api.get<TaskChangesAnswer>('/platform-tasks/changes', { ...options, params })
}

export function getPlatformTaskApi(id: string, options: RequestOptions = {}): Promise<TaskDetail> {
  return api.get<TaskDetail>(`/platform-tasks/${seg(id)}`, options)
}

export function runPlatformTaskActionApi(
  id: string,
  action: TaskAction,
  body: TaskActionBody = {},
  options: RequestOptions = {},
): Promise<TaskDetail> {
  return api.post<TaskDetail>(`/platform-tasks/${seg(id)}/actions/${action}`, body, options)
}
