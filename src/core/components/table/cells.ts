// Cells without a slot of their own: the text of a value by the column's format, and copying it.
import { showApiError, showSuccess } from '@/core/api'
import { displayText, formatDate, formatDateTime } from '@/core/format'
import type { TableColumn } from './types'

export function cellText<R>(column: TableColumn<R>, value: unknown): string {
  if (column.format === 'datetime') return formatDateTime(value)
  if (column.format === 'date') return formatDate(value)
  return displayText(value)
}

export async function copyCell(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text)
    showSuccess('已复制')
  } catch {
    showApiError(new Error('复制失败，请手动选择文本复制'))
  }
}
