import type { WorkspaceItem, WorkspaceKind } from '../types'

function text(v: unknown): string {
  return typeof v === 'string' ? v : typeof v === 'number' ? String(v) : ''
}

/** The items of the answer that can be offered: well-formed and not in maintenance. */
export function offeredWorkspaces(answer: unknown): WorkspaceItem[] {
  const items = answer !== null && typeof answer === 'object' ? (answer as Record<string, unknown>).items : undefined
  if (!Array.isArray(items)) return []
  const out: WorkspaceItem[] = []
  for (const raw of items) {
    if (raw === null || typeof raw !== 'object') continue
    const r = raw as Record<string, unknown>
    if (r.workspace !== 'platform' && r.workspace !== 'tenant') continue
    const item: WorkspaceItem = {
      workspace: r.workspace as WorkspaceKind,
      tenantId: text(r.tenantId),
      tenantName: text(r.tenantName),
      roleName: text(r.roleName),
      label: text(r.label),
      mode: text(r.mode),
    }
    if (item.mode !== 'maintenance') out.push(item)
  }
  return out
}

export interface WorkspaceCard {
  heading: string
  tenantName: string
  detail: string
  button: string
}

export function workspaceCard(item: WorkspaceItem): WorkspaceCard {
  const platform = item.workspace === 'platform'
  return {
    heading: platform ? '平台后台' : '租户工作台',
    tenantName: item.tenantName,
    detail: item.roleName || item.label,
    button: platform ? '进入平台后台' : '进入租户工作台',
  }
}

/** The tenant id to enter: empty for the operator workspace. Sent for every choice, so the session
 * always follows the card the user picked. */
export function tenantIdFor(item: WorkspaceItem): string {
  return item.workspace === 'platform' ? '' : item.tenantId
}

export function workspaceKey(item: WorkspaceItem, index: number): string {
  return `${item.workspace}:${item.tenantId}:${index}`
}
