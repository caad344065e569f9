// What the batch dialog sends, and how it reads the answer.
import type { BatchBody, BatchItemResult, GameAccount } from '../types'

export type BatchMode = 'edit' | 'price' | 'tags'

export interface BatchForm {
  scope: 'selection' | 'tag'
  distributionTagIds: string[]
  priceMode: 'set' | 'add' | 'percent'
  priceValue: string
  tagMode: 'add' | 'remove' | 'set'
  tagIds: string[]
  distributionTagId: string | null
}

export type BatchRequest = { ok: true; body: BatchBody } | { ok: false; message: string }

export function batchRequest(mode: BatchMode, form: BatchForm, rows: GameAccount[]): BatchRequest {
  const items = rows.map((r) => ({ id: r.id, version: r.version }))
  if (mode === 'price') {
    const value = form.priceValue.trim()
    if (form.scope === 'tag' && form.distributionTagIds.length === 0) return { ok: false, message: '请选择分发标签' }
    if (!value) return { ok: false, message: '请输入数值' }
    if (!/^[+-]?\d+(\.\d+)?$/.test(value)) return { ok: false, message: '请输入有效的数值' }
    const priceChange = { mode: form.priceMode, value }
    if (form.scope === 'tag') return { ok: true, body: { distributionTagIds: [...form.distributionTagIds], priceChange } }
    return { ok: true, body: { items, priceChange } }
  }
  if (mode === 'tags') {
    if (form.tagIds.length === 0 && form.tagMode !== 'set') return { ok: false, message: '请选择账号标签' }
    return { ok: true, body: { items, tagIds: [...form.tagIds], tagMode: form.tagMode } }
  }
  if (form.distributionTagId === null) return { ok: false, message: '请选择分发标签' }
  return { ok: true, body: { items, distributionTagId: form.distributionTagId } }
}

export interface BatchOutcome {
  success: number
  failed: { label: string; reason: string }[]
  empty: boolean
}

export function batchOutcome(answer: BatchItemResult[], rows: GameAccount[]): BatchOutcome {
  const numbers = new Map(rows.map((r) => [r.id, r.number]))
  return {
    success: answer.filter((x) => x.success).length,
    failed: answer
      .filter((x) => !x.success)
      .map((x) => ({ label: x.number || numbers.get(x.id) || x.id, reason: x.reason || '修改失败' })),
    empty: answer.length === 0,
  }
}
