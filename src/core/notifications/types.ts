export type NoticeKind = 'report' | 'import-template'
export type ReportType = 'daily' | 'weekly' | 'monthly' | 'quarterly' | 'half-yearly' | 'yearly'

/** A node of a rich document: paragraphs, headings, lists, rules, breaks, text and variable atoms. */
export interface RichNode {
  type: string
  content?: RichNode[]
  text?: string
  attrs?: Record<string, unknown>
  marks?: { type: string; attrs?: Record<string, unknown> }[]
}

export interface Notice {
  id: string
  kind: NoticeKind | string
  reportType?: ReportType | string
  reportName?: string
  title: string
  body: string
  content?: RichNode
  periodLabel?: string
  createdAt: string
  /** absent while unread */
  readAt?: string
}

export interface NoticeList {
  items: Notice[]
  total: number
  /** unread notices of the user, over all pages */
  unread: number
}

export type NoticeStatus = 'unread' | 'read'

/** One to-do of the workbench. */
export interface TodoItem {
  key: string
  label: string
  path: string
  count: number
  /** money as decimal text */
  amount?: string | null
}

/** Which notice paths a workspace kind uses. */
export type NoticeScope = 'tenant' | 'platform'
