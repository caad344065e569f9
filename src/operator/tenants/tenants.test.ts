import { describe, expect, it } from 'vitest'
import { THIRTY_DAYS_MS } from '../rules'
import type { Entitlements, Plan, Tenant } from '../types'
import { choosePlan, comparisonRows, initialForm, subscriptionPayload } from './subscription-form'
import { awaitsPermissions, filterTenants, loginUsernameError, nameConfirmed, passwordError, planCell, tenantSummary } from './tenant-list'

const now = Date.parse('2026-12-20T10:00:00Z')
const ent: Entitlements = { employeeLimit: 10, accountLimit: 12000, storageLimitMiB: 2048, screenshots: true, listings: false, publicProduct: true }
const tenant = (over: Partial<Tenant> & { expiresAt?: string; edition?: Tenant['subscription']['edition'] }): Tenant => ({
  id: 't1', name: '星河数码', code: 'T000001', enabled: true, customerService: false, loginUsername: 'admin',
  entitlements: ent,
  subscription: {
    authorizationType: 'saas', edition: over.edition ?? 'standard', planId: 'standard_monthly', planName: '标准版 · 月付',
    expiresAt: over.expiresAt ?? '', softwareExpiresAt: '', maintenanceExpiresAt: '', licensedVersion: '',
  },
  ...over,
})
const plans = ['standard_monthly', 'standard_annual', 'professional_monthly'].map(
  (id) => ({ id, edition: id.split('_')[0], cycle: id.split('_')[1], months: 1, name: id, priceCents: 1, discountBasisPoints: 10000, description: '' }) as Plan,
)

describe('the tenant list', () => {
  const rows = [
    tenant({ id: 'a', name: 'Alpha 游戏', code: 'T000011' }),
    tenant({ id: 'b', name: '云帆', enabled: false, expiresAt: new Date(now + THIRTY_DAYS_MS).toISOString() }),
    tenant({ id: 'c', name: '清风', expiresAt: new Date(now - 1).toISOString(), permissions: [] }),
    tenant({ id: 'h', name: '平台', isSuperAdmin: true }),
  ]
  it.each([
    [{ keyword: 'alpha' }, ['a']],
    [{ keyword: 't000011' }, ['a']],
    [{ status: 'disabled' }, ['b']],
    [{ authorization: 'expiring' }, ['b']],
    [{ authorization: 'expired' }, ['c']],
    [{ authorization: 'valid', status: 'enabled' }, ['a']],
  ])('filters %j', (f, ids) => expect(filterTenants(rows, f, now).map((t) => t.id)).toEqual(ids))

  it('shows only the focused tenant whatever the filters', () => {
    expect(filterTenants(rows, { status: 'disabled' }, now, 'c').map((t) => t.id)).toEqual(['c'])
  })

  it('sums the loaded tenants without the platform record', () => {
    expect(tenantSummary(rows, now)).toEqual({ total: 3, enabled: 2, expiring: 1, expired: 1 })
  })

  it('names the plan and marks what runs out', () => {
    expect(planCell(rows[1]!, now)).toMatchObject({ plan: '标准版 · 月付', badge: '即将到期' })
    expect(planCell(tenant({ edition: '' }), now)).toEqual({ plan: '未关联版本', expiry: '长期有效', badge: null })
    const standalone = tenant({})
    standalone.subscription.authorizationType = 'standalone'
    expect(planCell(standalone, now)).toEqual({ plan: '独立部署', expiry: '长期有效', badge: null })
  })

  it('marks an empty permission list only', () => {
    expect(awaitsPermissions(rows[2]!)).toBe(true)
    expect(awaitsPermissions(rows[0]!)).toBe(false)
  })

  it.each([
    ['  星河数码 ', true],
    ['星河数码', true],
    ['星河数马', false],
    ['', false],
  ])('the typed name "%s" confirms: %s', (typed, ok) => expect(nameConfirmed(typed, '星河数码')).toBe(ok))
})

describe('the subscription form', () => {
  it('renews the own edition and changes another, with an explicit policy', () => {
    const t = tenant({})
    const start = initialForm(t, plans)
    expect(start).toMatchObject({ action: 'renew', planId: 'standard_monthly' })
    expect(subscriptionPayload(start)).toEqual({ authorizationType: 'saas', action: 'renew', planId: 'standard_monthly' })
    const other = choosePlan({ ...start, entitlementPolicy: 'preserve' }, 'professional_monthly', t, plans)
    expect(other).toMatchObject({ action: 'change', entitlementPolicy: '' })
    expect(subscriptionPayload(other)).toEqual({ error: '请确认保留当前权益或应用版本默认权益' })
    expect(subscriptionPayload({ ...other, entitlementPolicy: 'defaults' })).toMatchObject({ entitlementPolicy: 'defaults' })
    expect(choosePlan(other, 'standard_annual', t, plans).action).toBe('renew')
    expect(subscriptionPayload({ ...start, action: 'apply' })).toMatchObject({ action: 'apply', entitlementPolicy: 'defaults' })
  })

  it('starts a tenant without an edition on a change, on the standard plan when its own is gone', () => {
    const t = tenant({ edition: '' })
    t.subscription.planId = 'retired'
    expect(initialForm(t, plans)).toMatchObject({ action: 'change', planId: 'standard_monthly' })
  })

  it('compares with the defaults, the product display always kept', () => {
    const rows = comparisonRows(ent, { ...ent, employeeLimit: -1, storageLimitMiB: 10240, publicProduct: false })
    expect(rows.map((r) => [r.label, r.current, r.defaults])).toEqual([
      ['员工人数', '10', '不限'],
      ['账号数量', '12,000', '12,000'],
      ['截图存储容量', '2 GiB', '10 GiB'],
      ['截图管理', '开启', '开启'],
      ['渠道上架', '关闭', '关闭'],
      ['商品展示', '开启', '沿用当前（开启）'],
    ])
  })
})

describe('the first login account', () => {
  it.each([
    ['shop', null],
    [' shop.admin-1 ', null],
    ['abc', '账号需为 4–32 位，字母开头，可含字母、数字和 . _ -'],
    ['1shop', '账号需为 4–32 位，字母开头，可含字母、数字和 . _ -'],
    ['shop admin', '账号需为 4–32 位，字母开头，可含字母、数字和 . _ -'],
    ['', '请输入登录账号'],
  ])('login "%s"', (login, message) => expect(loginUsernameError(login)).toBe(message))

  it.each([
    ['12345678', null],
    ['1234567', '密码需为 8–72 字节'],
    ['密'.repeat(24), null],
    ['密'.repeat(25), '密码需为 8–72 字节'],
  ])('password "%s"', (pw, message) => expect(passwordError(pw)).toBe(message))
})
