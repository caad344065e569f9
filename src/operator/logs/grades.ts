// Request grades by milliseconds, and the texts of the system logs' figures and re-tests.
export interface Grade {
  grade: string
  label: string
  upper: number | null
  range: string
  tone: GradeTone
}

/** The grades' own colours, from teal (fastest) to red; the badge maps each to its variables. */
export type GradeTone = 'teal' | 'green' | 'blue' | 'slate' | 'yellow' | 'orange' | 'red'

export const GRADES: Grade[] = [
  { grade: 'S', label: '极速', upper: 50, range: '0–50ms', tone: 'teal' },
  { grade: 'A', label: '优秀', upper: 100, range: '50–100ms', tone: 'green' },
  { grade: 'B', label: '良好', upper: 250, range: '100–250ms', tone: 'blue' },
  { grade: 'C', label: '正常', upper: 450, range: '250–450ms', tone: 'slate' },
  { grade: 'D', label: '较慢', upper: 800, range: '450–800ms', tone: 'yellow' },
  { grade: 'E', label: '缓慢', upper: 1500, range: '800–1500ms', tone: 'orange' },
  { grade: 'F', label: '严重缓慢', upper: null, range: '> 1500ms', tone: 'red' },
]

/** The first grade whose upper bound the time does not exceed. */
export function gradeOf(ms: number): Grade {
  return GRADES.find((g) => g.upper === null || ms <= g.upper)!
}

export const gradeText = (g: Grade) => `${g.grade} · ${g.label}`
export const gradeTitle = (g: Grade) => `${g.grade} 级 ${g.range}`

/** Slow records: two decimals. */
export const slowMs = (ms: number) => `${ms.toFixed(2)} ms`

/** Statistics: one decimal below 10 ms, else whole milliseconds. */
export function statMs(ms: number): string {
  return ms < 10 ? `${ms.toFixed(1)} ms` : `${Math.round(ms)} ms`
}

export type RetestResult = 'passed' | 'slow' | 'failed' | 'unsupported'

/** The toast of a re-test: its kind and text. */
export function retestToast(r: { result: RetestResult; durationMs: number; message: string }): {
  type: 'success' | 'warning' | 'error' | 'info'
  message: string
} {
  const ms = r.durationMs.toFixed(2)
  switch (r.result) {
    case 'passed':
      return { type: 'success', message: `复测完成，${ms} ms，未超过阈值，已自动标为已处理` }
    case 'slow':
      return { type: 'warning', message: `复测完成，${ms} ms，仍超过阈值` }
    case 'failed':
      return { type: 'error', message: `复测失败：${r.message}` }
    default:
      return { type: 'info', message: `无法复测：${r.message}` }
  }
}

export const LAST_TEST_LABELS: Record<RetestResult, string> = {
  passed: '未超过阈值',
  slow: '仍然较慢',
  failed: '复测失败',
  unsupported: '无法复测',
}

/** The cell "最近复测": the outcome and, unless it could not run, its time. */
export function lastTestText(t: { result: RetestResult; durationMs: number } | null | undefined): string {
  if (!t) return '—'
  const label = LAST_TEST_LABELS[t.result] ?? t.result
  return t.result === 'unsupported' ? label : `${label} · ${t.durationMs.toFixed(2)} ms`
}
