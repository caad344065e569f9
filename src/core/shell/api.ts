import { api } from '@/core/api'

/** The tenant's login machine; failures are silent (the header shows "未知"). */
export function getAgentStatusApi(): Promise<unknown> {
  return api.get('/agents/current', { ignoreToast: true })
}

/** The operator's platform login machine. */
export function getPlatformAgentStatusApi(): Promise<unknown> {
  return api.get('/saas/platform-agent', { ignoreToast: true })
}

/** Asks the login machine to bring its window to the front. */
export function showAgentWindowApi(): Promise<unknown> {
  return api.post('/agents/current/show')
}
