import { invalidResponse } from '../api/errors'
import type { Identity } from './types'

export const IDENTITY_UNREADABLE = '无法读取当前登录身份'

class Reject extends Error {}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v)
const isStringList = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === 'string')
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)

const OPTIONAL_LISTS = ['roleNames', 'permissions', 'tenantPermissions'] as const
const OPTIONAL_FLAGS = ['isSuperAdmin', 'mustChangeCredentials', 'hasWorkspaceChoice', 'canSwitchWorkspace'] as const
const OPTIONAL_TEXTS = [
  'actorId', 'userId', 'userRole', 'displayName', 'avatar', 'tenantId', 'tenantName', 'tenantCode',
] as const
const COMPANY_FIELDS = ['name', 'shortName', 'logo', 'contact', 'phone', 'address', 'intro'] as const
const USAGE_FIELDS = ['employees', 'accounts', 'storageBytes'] as const

function check(ok: boolean): void {
  if (!ok) throw new Reject()
}

function read(data: unknown): Identity {
  check(isObject(data))
  const d = data as Record<string, unknown>
  check(typeof d.username === 'string')
  check(typeof d.isAdmin === 'boolean')
  check(d.roles === null || isStringList(d.roles))
  const identity: Identity = {
    username: d.username as string,
    isAdmin: d.isAdmin as boolean,
    roles: d.roles === null ? [] : [...(d.roles as string[])],
  }
  for (const f of OPTIONAL_LISTS) {
    if (d[f] === undefined) continue
    check(isStringList(d[f]))
    identity[f] = [...(d[f] as string[])]
  }
  for (const f of OPTIONAL_FLAGS) {
    if (d[f] === undefined) continue
    check(typeof d[f] === 'boolean')
    identity[f] = d[f] as boolean
  }
  for (const f of OPTIONAL_TEXTS) {
    if (d[f] === undefined) continue
    check(typeof d[f] === 'string')
    identity[f] = d[f] as string
  }
  if (d.workspace !== undefined) {
    check(d.workspace === 'platform' || d.workspace === 'tenant')
    identity.workspace = d.workspace as 'platform' | 'tenant'
  }
  // Read-only only when the service says so outright.
  identity.catalogLocked = d.catalogLocked === true
  if (d.company !== undefined) {
    check(isObject(d.company))
    const c = d.company as Record<string, unknown>
    for (const f of COMPANY_FIELDS) check(typeof c[f] === 'string')
    identity.company = Object.fromEntries(COMPANY_FIELDS.map((f) => [f, c[f]])) as unknown as Identity['company']
  }
  if (d.tenantUsage !== undefined) {
    check(isObject(d.tenantUsage))
    const u = d.tenantUsage as Record<string, unknown>
    for (const f of USAGE_FIELDS) check(isNumber(u[f]))
    identity.tenantUsage = Object.fromEntries(USAGE_FIELDS.map((f) => [f, u[f]])) as unknown as Identity['tenantUsage']
  }
  return identity
}

/** Checks an answer of GET /auth/me field by field; any mismatch rejects the whole answer. */
export function parseIdentity(data: unknown): Identity {
  try {
    return read(data)
  } catch (e) {
    if (e instanceof Reject) throw invalidResponse(IDENTITY_UNREADABLE)
    throw e
  }
}
