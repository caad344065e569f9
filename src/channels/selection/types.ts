// The selection storefront's records, as the service sends them.

export interface SelectionContact {
  enabled: boolean
  name: string
  wechat: string
  qrCode: string
}

export interface SelectionGame {
  id: string
  name: string
  cardAttrs: string[]
  attributes: { id: string; label: string }[]
}

export type SoldMode = 'grey' | 'hide'
export type PriceMode = 'show' | 'hide'

export interface SelectionSettings {
  code: string
  enabled: boolean
  shopName: string
  defaultShopName: string
  bannerTitle: string
  defaultBannerTitle: string
  bannerSubtitle: string
  defaultBannerSubtitle: string
  banner: string
  notice: string
  contacts: SelectionContact[]
  gameIds: string[]
  statuses: string[]
  statusOptions: string[]
  soldMode: SoldMode
  priceMode: PriceMode
  games: SelectionGame[]
}

/** What PUT /company/selection takes. */
export interface SelectionSettingsBody {
  enabled: boolean
  shopName: string
  bannerTitle: string
  bannerSubtitle: string
  banner: string
  notice: string
  contacts: SelectionContact[]
  gameIds: string[]
  statuses: string[]
  soldMode: SoldMode
  priceMode: PriceMode
  cardAttrs: Record<string, string[]>
  regenerateCode: boolean
}

export interface SelectionEntry {
  id: string
  name: string
  accessCode: string
  rate: number
  gameIds: string[]
  defaultGameId: string
  regenerateCode?: boolean
}

export interface SelectionEntries {
  code: string
  gameIds: string[]
  games: { id: string; name: string }[]
  entries: SelectionEntry[]
}

export interface SelectionStats {
  total: number
  today: number
  visitors: number
  list: number
  detail: number
  copy: number
  lastAt: string | null
  entries: { id: string; name: string; rate: number; visits: number; details: number; copies: number; deals: number; dealAmount: string }[]
  accounts: {
    id: string
    number: string
    gameName: string
    status: string
    title: string
    views: number
    copies: number
    today: number
    visitors: number
    lastAt: string | null
  }[]
  searches: { gameId: string; gameName: string; term: string; count: number; trend: number[]; lastAt: string | null }[]
  sales: {
    accountId: string
    number: string
    gameName: string
    entryName: string
    code: string
    salePrice: string
    soldAt: string
    completedAt: string | null
  }[]
}
