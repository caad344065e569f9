// Records of the workbench overview and the statistics report, as the service sends them.

export type MetricKind = 'count' | 'money' | 'rate' | 'days'
/** A number as it travels: a number, numeric text, or nothing. */
export type Num = number | string | null | undefined

export interface MetricPair {
  value: Num
  previous: Num
}

export type OverviewRange = 'today' | 'last7' | 'month' | 'last30' | 'custom'

export interface TrendPoint {
  label: string
  future?: boolean
  [key: string]: Num | boolean | string | undefined
}

export interface RankEntry {
  id: string
  name: string
  value: Num
  amount?: Num
}

export type RankPeriod = 'today' | 'month'
export type RankMetric = 'sales' | 'mainGross' | 'assistGross' | 'recovery'

export interface StockStatus {
  label: string
  count: number
  stockCost?: Num
}

export interface StockSnapshot {
  stockCount: number
  problemCount: number
  stockCost?: Num
  stockCostKnown?: number
  listedValue: Num
  listedCount: number
  expectedProfit?: Num
  expectedCounted?: number
  inTransitCost?: Num
  inTransitCount?: number
  coverageRate: Num
  avgAge: Num
  agedCount: number
  statuses: StockStatus[]
}

export interface OverviewRow {
  id: string
  name: string
  [key: string]: Num
}

export interface Overview {
  from: string
  to: string
  compareFrom: string
  compareTo: string
  updatedAt: string
  metrics: Record<string, MetricPair | undefined>
  current: Record<string, Num>
  today: { salesAmount?: Num }
  trend: { points: TrendPoint[] }
  recent: { points: TrendPoint[] }
  rankings: Partial<Record<RankPeriod, Partial<Record<RankMetric, RankEntry[]>>>>
  stock: StockSnapshot
  games: OverviewRow[]
  stores: OverviewRow[]
}

export interface OverviewQuery {
  range: OverviewRange
  gameId?: string
  from?: string
  to?: string
}

export type ActivityKind = 'stock' | 'listing' | 'approved' | 'rejected' | 'sold' | 'saleDelist' | 'afterSale' | 'afterSaleDone'

export interface Activity {
  id: string
  kind: ActivityKind | string
  at: string
  actorId: string | null
  system?: boolean
  accountId: string
  accountNumber: string
  game?: string
  store?: string | null
  count?: number
  detail?: string
}

export interface Actor {
  name: string
  avatar?: string
}

export interface ActivityPage {
  items: Activity[]
  nextCursor?: string
  actors?: Record<string, Actor>
}

/** The filter values last searched on the statistics page. */
export interface AppliedQuery {
  from?: string
  to?: string
  gameId?: string
  vendor?: string
  employeeId?: string
}

export type Granularity = 'day' | 'week' | 'month'

export interface ReportRow {
  key: string
  label: string
  storeSales?: Record<string, Num>
  [key: string]: Num | Record<string, Num> | undefined
}

export interface ReportAnswer {
  rows: ReportRow[]
  total: ReportRow
  stores: { id: string; name: string }[]
}

export interface SaleRow {
  [key: string]: Num
}

export interface SalePage {
  rows: SaleRow[]
  total: number
  page: number
  pageSize: number
}

export type ColumnKind = MetricKind | 'text'

export interface AnalysisCard {
  key: string
  label: string
  help?: string
  kind: MetricKind
  value: Num
  previous?: Num
  snapshot?: boolean
  inverse?: boolean
}

export interface AnalysisColumn {
  key: string
  label: string
  kind: ColumnKind
  help?: string
}

export interface AnalysisTable {
  key: string
  title: string
  group?: string
  groupTitle?: string
  columns: AnalysisColumn[]
  rows: ({ id: string; name: string } & Record<string, Num>)[]
  defaultSort?: string
  ranked?: boolean
  list?: boolean
  nameLabel?: string
}

export interface DailySnapshot {
  date: string
  stockCount: Num
  stockCost?: Num
  listedValue: Num
}

export interface AnalysisAnswer {
  from: string
  to: string
  compareFrom: string
  compareTo: string
  updatedAt: string
  cards: AnalysisCard[]
  tables: AnalysisTable[]
  heatmap?: number[][]
  snapshots?: DailySnapshot[]
}

export type AnalysisTab = 'sales' | 'recovery' | 'stock' | 'stores' | 'pricing' | 'staff' | 'after-sale'
