// The spreadsheet import's records, as the service answers them.
export type ImportSourceKey = 'template' | 'dedao' | 'haoshangtong'
export type ImportAction = 'keep' | 'overwrite' | 'skip'
export type RowStatus = '新建' | '补全' | '无变化' | '冲突' | '待关联' | '已导入' | '失败'

export interface TemplateGame {
  code: string
  name: string
  attributes: number
  accounts: number
}

export interface ImportFacts {
  costPrice: string | null
  acquiredAt: string | null
}

export interface ImportTarget extends ImportFacts {
  id: string
  number: string
  status: string
}

export interface ImportConflict {
  kind: string
  targets: ImportTarget[]
  dupOf?: number
  fields: string[]
  source: ImportFacts
}

export interface ImportRow {
  sheet: string
  row: number
  key: string
  number: string
  game: string
  accountType: string
  server: string
  loginAccount: string
  state: string
  status: RowStatus
  message: string
  conflict?: ImportConflict
}

export interface ImportPreview {
  total: number
  counts: Partial<Record<RowStatus, number>>
  missing: { game: string; server: string; rows: number }[]
  sensitive: number
  rows: ImportRow[]
}

export interface Resolution {
  action?: ImportAction
  accountId?: string
}

export interface ImportRequest {
  data: string
  fileName: string
  source: ImportSourceKey
  resolutions?: Record<string, { action: ImportAction; accountId?: string }>
}

export interface ImportResult {
  counts: Partial<Record<'新建' | '补全' | '覆盖' | '跳过' | '失败' | '待关联', number>>
}
