// The rules both sides hold, read from the same JSON cases as the service's tests: the
// permission test, money in cents and the stock rules of account states.
import { describe, expect, it } from 'vitest'

import { can } from '@/core/identity/permissions'
import type { Identity } from '@/core/identity/types'

import { expectedProfit, fromCents, sumMoney, toCents } from './accounts/money'
import { CONDITIONS, FLOW_STATUSES, countedInStockValue, heldForDuplicateCheck, listState } from './states'
import inStockRules from '../../tests/rules/in-stock.json'
import moneyRules from '../../tests/rules/money.json'
import permissionRules from '../../tests/rules/permissions.json'

interface PermissionCase {
  why: string
  identity: { workspace: 'platform' | 'tenant'; isSuperAdmin: boolean; catalogLocked: boolean; permissions: string[] }
  key: string
  allowed: boolean
}

interface MoneyCases {
  parse: { text: string; cents: number | null; entry: boolean }[]
  format: { cents: number; text: string }[]
  sum: { values: string[]; total: string }[]
  profit: { sellingPrice: string; costPrice: string; profit: string | null }[]
}

interface StockCase {
  status: string
  accountStatus: string
  listState: string
  heldForDuplicateCheck: boolean
  countedInStockValue: boolean
}

describe('rules shared with the service', () => {
  it('permissions', () => {
    const cases = permissionRules.cases as PermissionCase[]
    expect(cases.length).toBeGreaterThan(0)
    for (const k of cases) {
      const identity: Identity = { username: 'u', isAdmin: false, roles: [], ...k.identity }
      expect(can(identity, k.key), `${k.why}: ${k.key}`).toBe(k.allowed)
    }
  })

  it('money in cents', () => {
    const money = moneyRules as MoneyCases
    for (const k of money.parse) expect(toCents(k.text), `"${k.text}"`).toBe(k.cents)
    for (const k of money.format) expect(fromCents(k.cents)).toBe(k.text)
    for (const k of money.sum) expect(sumMoney(k.values), k.values.join(' + ')).toBe(k.total)
    for (const k of money.profit) {
      expect(expectedProfit(k.sellingPrice, k.costPrice) ?? null, `${k.sellingPrice} − ${k.costPrice}`).toBe(k.profit)
    }
  })

  it('stock rules of account states', () => {
    const cases = inStockRules.cases as StockCase[]
    expect(cases).toHaveLength(FLOW_STATUSES.length * CONDITIONS.length)
    for (const k of cases) {
      const a = { status: k.status, accountStatus: k.accountStatus }
      const label = `${k.status} / ${k.accountStatus}`
      expect(listState(a), label).toBe(k.listState)
      expect(heldForDuplicateCheck(a), label).toBe(k.heldForDuplicateCheck)
      expect(countedInStockValue(a), label).toBe(k.countedInStockValue)
    }
  })
})
