// Pure rules of the update checker: the release answer, the major-version rule, the release notes,
// the download progress and its line of text.

/** A release as the host's updater offers it. */
export interface Release {
  version: string
  currentVersion: string
  date: string | null
  body: string | null
  target: string
  /** Whether this copy of the program can replace itself; `reason` says why not. */
  installable: boolean
  reason: string | null
}

const text = (v: unknown): string | null => (typeof v === 'string' ? v : null)

/** Reads the host's answer; null for "no newer release". A malformed answer is a failed check. */
export function readRelease(answer: unknown): Release | null {
  if (answer === null || answer === undefined) return null
  if (typeof answer !== 'object') throw new Error('更新检查的回答无效')
  const a = answer as Record<string, unknown>
  const version = text(a.version)
  if (!version) throw new Error('更新检查的回答缺少版本号')
  return {
    version,
    currentVersion: text(a.currentVersion) ?? '',
    date: text(a.date),
    body: text(a.body),
    target: text(a.target) ?? '',
    installable: a.installable !== false,
    reason: text(a.reason),
  }
}

/** The leading decimal number of a version, after one optional "v"/"V"; NaN without one. */
export function majorOf(version: string): number {
  const m = /^\d+/.exec(version.replace(/^[vV]/, ''))
  return m ? Number.parseInt(m[0], 10) : Number.NaN
}

/** A release is required when its major number is higher than the running one's. */
export function isRequired(current: string, offered: string): boolean {
  const a = majorOf(current)
  const b = majorOf(offered)
  return Number.isFinite(a) && Number.isFinite(b) && b > a
}

export type SectionKind = 'feature' | 'improvement' | 'fix' | 'plain'

export interface NotesSection {
  title: string
  kind: SectionKind
  items: string[]
}

const KINDS: [SectionKind, string[]][] = [
  ['feature', ['新功能', '新增', 'feat']],
  ['improvement', ['优化', '改进', 'improve', 'perf']],
  ['fix', ['修复', 'fix']],
]

export function sectionKind(title: string): SectionKind {
  const t = title.toLowerCase()
  for (const [kind, words] of KINDS) if (words.some((w) => t.includes(w))) return kind
  return 'plain'
}

/** Splits release notes into titled sections of items ("# 标题" lines and "- 条目" lines). */
export function parseReleaseNotes(body: string | null | undefined): NotesSection[] {
  const sections: NotesSection[] = []
  let current: NotesSection | null = null
  for (const raw of (body ?? '').split(/\r?\n/)) {
    const line = raw.trim()
    if (!line) continue
    const heading = /^#{1,6} (.*)$/.exec(line)
    if (heading) {
      const title = (heading[1] ?? '').trim()
      current = { title, kind: sectionKind(title), items: [] }
      sections.push(current)
      continue
    }
    if (!current) {
      current = { title: '', kind: 'plain', items: [] }
      sections.push(current)
    }
    const item = line.replace(/^[-*]\s*/, '')
    if (item) current.items.push(item)
  }
  return sections.filter((s) => s.items.length > 0)
}

export interface DownloadState {
  downloaded: number
  totalSize: number
  progress: number | null
}

export type ProgressEvent =
  | { phase: 'started'; contentLength?: number | null }
  | { phase: 'progress'; chunkLength?: number }
  | { phase: 'finished' }

const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0)

/** The download state after one event of the host's download. */
export function applyProgress(state: DownloadState, event: ProgressEvent): DownloadState {
  switch (event.phase) {
    case 'started':
      return { ...state, totalSize: count(event.contentLength) }
    case 'progress': {
      const downloaded = state.downloaded + count(event.chunkLength)
      const progress =
        state.totalSize > 0 ? Math.min(100, Math.floor((downloaded / state.totalSize) * 100)) : state.progress
      return { ...state, downloaded, progress }
    }
    case 'finished':
      return { ...state, progress: 100 }
    default:
      return state
  }
}

export function megabytes(bytes: number): string {
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`
}

/** The text beside the progress bar. */
export function progressText(state: DownloadState): string {
  const percent = state.progress ?? 0
  if (percent >= 100) return '正在安装，完成后自动重启'
  const sizes = state.totalSize > 0 ? ` ${megabytes(state.downloaded)} / ${megabytes(state.totalSize)} ·` : ''
  return `正在下载${sizes} ${percent}%`
}

/** The publication date in the zh-CN date format, or null when absent or unreadable. */
export function releaseDate(date: string | null | undefined): string | null {
  if (!date) return null
  const d = new Date(date)
  return Number.isNaN(d.getTime()) ? null : d.toLocaleDateString('zh-CN')
}
