// Service calls of the account issues ("待整理事项").
import { api, type RequestOptions } from '@/core/api'
import type { AccountIssue, FillItem, FillResult, IssueAccount, IssueScope, IssueSummary } from './types'

const seg = (id: string) => encodeURIComponent(id)

export function scopeParams(scope: IssueScope): Record<string, string> {
  if (scope.accountId) return { accountId: scope.accountId }
  return scope.scope ? { scope: scope.scope } : {}
}

export function getAccountIssueSummaryApi(scope: IssueScope, options: RequestOptions = {}): Promise<IssueSummary> {
  return api.get<IssueSummary>('/account-issues/summary', { ...options, params: scopeParams(scope) })
}

export function listAccountIssuesApi(
  scope: IssueScope,
  params: Record<string, string | number>,
  options: RequestOptions = {},
): Promise<{ items: AccountIssue[]; total: number }> {
  return api.get('/account-issues', { ...options, params: { ...scopeParams(scope), ...params } })
}

export async function listIssueAccountsApi(params: { gameId?: string; q: string }, options: RequestOptions = {}): Promise<IssueAccount[]> {
  const query: Record<string, string> = { q: params.q }
  if (params.gameId) query.gameId = params.gameId
  const answer = await api.get<{ items?: IssueAccount[] }>('/account-issues/accounts', { ...options, params: query })
  return answer?.items ?? []
}

export function runAccountIssueActionApi(id: string, action: string, body: Record<string, unknown> = {}): Promise<{ number?: string } | undefined> {
  return api.post(`/account-issues/${seg(id)}/${seg(action)}`, body)
}

export function deleteIssueAccountApi(id: string): Promise<unknown> {
  return api.post(`/account-issues/${seg(id)}/delete`, {})
}

export async function fillAccountIssuesApi(items: FillItem[], reason: string): Promise<FillResult[]> {
  const answer = await api.post<{ results?: FillResult[] }>('/account-issues/fill', { items, reason })
  return answer?.results ?? []
}

export async function keepAllAccountIssuesApi(scope: IssueScope): Promise<number> {
  const answer = await api.post<{ handled?: number }>('/account-issues/keep-all', {}, { params: scopeParams(scope) })
  return answer?.handled ?? 0
}
