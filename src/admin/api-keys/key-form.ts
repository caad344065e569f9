// The API key dialog's checks and what it sends; the list's captions.
import type { ApiKey, ApiKeyInput, ApiScope } from '../types'

export function keyErrors(f: ApiKeyInput): Partial<Record<keyof ApiKeyInput, string>> {
  const e: Partial<Record<keyof ApiKeyInput, string>> = {}
  const name = f.name.trim()
  if (!name) e.name = '请填写名称'
  else if ([...name].length > 60) e.name = '名称最多60字'
  if (!f.scopes.length) e.scopes = '请至少选择一项授权范围'
  return e
}

export function keyInput(key: ApiKey | null): ApiKeyInput {
  return { name: key?.name ?? '', scopes: [...(key?.scopes ?? [])], expiresAt: key?.expiresAt ?? '' }
}

export function scopeLabel(id: string, scopes: ApiScope[]): string {
  return scopes.find((s) => s.id === id)?.label ?? id
}
