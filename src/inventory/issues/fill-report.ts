// What a fill tells the user: how many accounts were filled, and which were not and why.
import { showSuccess, showWarning } from '@/core/api'
import type { FillResult } from './types'

export function fillNotices(results: FillResult[]): { done?: string; failed?: string } {
  const ok = results.filter((r) => r.success).length
  const bad = results.filter((r) => !r.success)
  return {
    done: ok ? `已补录 ${ok} 个账号` : undefined,
    failed: bad.length ? `${bad.length} 个账号未补录：${bad.map((r) => [r.number, r.error].filter(Boolean).join(' ')).join('；')}` : undefined,
  }
}

export function reportFill(results: FillResult[]): void {
  const n = fillNotices(results)
  if (n.done) showSuccess(n.done)
  if (n.failed) showWarning(n.failed)
}
