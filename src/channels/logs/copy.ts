// Copying a block's text, reported as "已复制" or "复制失败".
import { showSuccess, showWarning } from '@/core/api'

export async function copyBlock(text: string, write: (t: string) => Promise<void> = (t) => navigator.clipboard.writeText(t)): Promise<boolean> {
  try {
    await write(text)
    showSuccess('已复制')
    return true
  } catch {
    showWarning('复制失败')
    return false
  }
}
