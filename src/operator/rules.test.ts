import { describe, expect, it } from 'vitest'
import {
  authorizationState,
  discountedCents,
  discountToBasisPoints,
  editionOfPlanId,
  monthlyNote,
  parseQuota,
  planLabel,
  quotaDisplay,
  quotaError,
  THIRTY_DAYS_MS,
  yuanToCents,
} from './rules'
import type { Plan } from './types'

const plan = (over: Partial<Plan>): Plan => ({
  id: 'standard_monthly', edition: 'standard', cycle: 'monthly', months: 1, name: '标准版 · 月付',
  priceCents: 9900, discountBasisPoints: 10000, description: '', ...over,
})

describe('authorization state', () => {
  const now = Date.parse('2026-12-20T10:00:00Z')
  it.each([
    ['no expiry', '', 'valid'],
    ['one millisecond past 30 days', new Date(now + THIRTY_DAYS_MS + 1).toISOString(), 'valid'],
    ['exactly 30 days', new Date(now + THIRTY_DAYS_MS).toISOString(), 'expiring'],
    ['one millisecond left', new Date(now + 1).toISOString(), 'expiring'],
    ['the expiry instant', new Date(now).toISOString(), 'expired'],
    ['passed', '2026-01-01T00:00:00Z', 'expired'],
  ])('%s', (_what, expiry, state) => expect(authorizationState(expiry, now)).toBe(state))
})

describe('quotas', () => {
  it.each([
    ['12', 1, 12],
    ['2', 1024, 2048],
    [' 7 ', 1, 7],
    ['0', 1, 0],
    ['-1', 1, 0],
    ['1.5', 1, 0],
    ['1e3', 1, 0],
    ['', 1, 0],
    ['1000000000', 1, 1_000_000_000],
    ['1000000001', 1, 0],
    ['976562', 1024, 976562 * 1024],
    ['976563', 1024, 0],
    ['99999999999999999999', 1, 0],
  ])('"%s" at scale %i stores %i', (text, scale, stored) => expect(parseQuota(text, scale)).toBe(stored))

  it.each([
    [-1, 1, null],
    [0, 1, '自定义额度必须为大于 0 的正整数'],
    [-2, 1, '自定义额度必须为大于 0 的正整数'],
    [1000, 1024, '自定义额度必须为大于 0 的正整数'],
    [1_000_000_001, 1, '自定义额度不能超过 1,000,000,000'],
    [976563 * 1024, 1024, '自定义额度不能超过 976,562 GiB'],
    [Number.NaN, 1, '请设置额度'],
  ])('%d at scale %i: %s', (value, scale, message) => expect(quotaError(value, scale)).toBe(message))

  it('shows unlimited, counts and GiB', () => {
    expect(quotaDisplay(-1, 1024, 'GiB')).toBe('不限')
    expect(quotaDisplay(2048, 1024, 'GiB')).toBe('2 GiB')
    expect(quotaDisplay(12000, 1, '个')).toBe('12,000 个')
  })
})

describe('prices and plans', () => {
  it('rounds half a cent up and keeps unpriced plans unpriced', () => {
    expect(discountedCents(9999, 8500)).toBe(8499)
    expect(discountedCents(1, 5000)).toBe(1)
    expect(discountedCents(null, 8500)).toBeNull()
    expect(planLabel(plan({ priceCents: 9999, discountBasisPoints: 8500 }))).toBe('标准版 · 月付 · ¥84.99')
    expect(planLabel(plan({ priceCents: null }))).toBe('标准版 · 月付 · 价格未配置')
    expect(planLabel(plan({ priceCents: 118800000 }))).toBe('标准版 · 月付 · ¥1,188,000')
  })

  it('reads typed prices and discounts', () => {
    expect(yuanToCents('')).toBeNull()
    expect(yuanToCents('99.995')).toBe(10000)
    expect(discountToBasisPoints('')).toBe(10000)
    expect(discountToBasisPoints('8.5')).toBe(8500)
  })

  it('shows the monthly figure and the saving only when there is one', () => {
    const monthly = plan({})
    expect(monthlyNote(plan({ months: 12, priceCents: 100000 }), monthly)).toBe('折合 ¥83 / 月，省 ¥188')
    expect(monthlyNote(plan({ months: 12, priceCents: 118800 }), monthly)).toBe('折合 ¥99 / 月')
    expect(monthlyNote(monthly, monthly)).toBeNull()
  })

  it.each([
    ['free', 'free'],
    ['standard_annual', 'standard'],
    ['flagship_half_yearly', 'flagship'],
    ['free_monthly', null],
    ['gold_monthly', null],
    [undefined, null],
  ])('plan id %s belongs to %s', (id, edition) => expect(editionOfPlanId(id)).toBe(edition))
})
