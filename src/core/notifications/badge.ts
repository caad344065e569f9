// The badge in front of a notice: the kind's label and colour, or the report type's letter.
import type { Notice } from './types'

export type BadgeColor = 'blue' | 'orange' | 'green' | 'purple' | 'cyan' | 'pink' | 'grey'

const KINDS: Record<string, { label: string; color: BadgeColor }> = {
  report: { label: '报表', color: 'blue' },
  'import-template': { label: '导入模板', color: 'orange' },
}

const REPORT_TYPES: Record<string, { letter: string; color: BadgeColor }> = {
  daily: { letter: 'D', color: 'orange' },
  weekly: { letter: 'W', color: 'green' },
  monthly: { letter: 'M', color: 'blue' },
  quarterly: { letter: 'Q', color: 'purple' },
  'half-yearly': { letter: 'H', color: 'cyan' },
  yearly: { letter: 'Y', color: 'pink' },
}

export interface NoticeBadge {
  /** the kind, which picks the icon */
  kind: string
  kindLabel: string
  /** the report type's letter; the kind's icon then becomes a small corner mark */
  letter: string | null
  color: BadgeColor
  tooltip: string
}

export function noticeBadge(n: Pick<Notice, 'kind' | 'reportType' | 'reportName'>): NoticeBadge {
  const kind = KINDS[n.kind] ?? { label: '通知', color: 'grey' as BadgeColor }
  const type = n.reportType ? REPORT_TYPES[n.reportType] : undefined
  return {
    kind: n.kind,
    kindLabel: kind.label,
    letter: type?.letter ?? null,
    color: type?.color ?? kind.color,
    tooltip: n.reportName ? `${kind.label} · ${n.reportName}` : kind.label,
  }
}
