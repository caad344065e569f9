import { describe, expect, it, vi } from 'vitest'
import type { Store } from '../types'
import { initialStoreForm, nextBand, nextWindow, saveStore, sessionImportBody, storeBody, validateStoreForm, type StoreForm } from './store-form'

const stored = (over: Partial<Store> = {}): Store => ({
  id: 'st_1', channelCode: 'pangxie', channelName: '螃蟹', iconUrl: '', channelEnabled: true, accountType: 'merchant',
  storeName: '一店', notes: '', externalUserId: '', loginAccountMasked: 'ab****yz', credentialBound: true,
  connectionStatus: 'verified', enabled: true, sellerPhone: '', contactQq: '', contactWechat: '', subAccountId: 'sub_1',
  updatedAt: '2026-12-21T01:00:00Z', ...over,
})
const form = (over: Partial<StoreForm> = {}, dist: Partial<StoreForm['distribution']> = {}): StoreForm => {
  const f = initialStoreForm(undefined, 'pangxie')
  return { ...f, ...over, distribution: { ...f.distribution, ...dist } }
}

describe('the store editor', () => {
  it('merges a saved distribution over the defaults and starts every secret empty', () => {
    const f = initialStoreForm(stored({ distribution: { ratio: 120, renovateEnabled: true } as never }), 'panzhi')
    expect(f.channelCode).toBe('pangxie')
    expect(f.distribution.ratio).toBe(120)
    expect(f.distribution.intervalSeconds).toBe(3)
    expect(f.distribution.renovateWindows).toEqual([{ start: '09:00', end: '22:00' }])
    expect([f.loginAccount, f.password, f.curl]).toEqual(['', '', ''])
  })

  it.each([
    ['a window across midnight', form({}, { renovateWindows: [{ start: '22:00', end: '09:00' }] }), 'distribution.renovateWindows.0.end', '须晚于开始时间'],
    ['a bad time', form({}, { renovateWindows: [{ start: '9:00', end: '10:00' }] }), 'distribution.renovateWindows.0.start', '格式为 HH:MM'],
    ['no window', form({}, { renovateWindows: [] }), 'distribution.renovateWindows', '至少一段'],
    ['a band minimum of -5', form({}, { priceRanges: [{ min: '-5', max: '', ratio: 100, markup: '0' }] }), 'distribution.priceRanges.0.min', '须为金额，最多两位小数'],
    ['a band maximum not above its minimum', form({}, { priceRanges: [{ min: '50', max: '50', ratio: 100, markup: '0' }] }), 'distribution.priceRanges.0.max', '须大于最小价格'],
    ['a markup with three decimals', form({}, { markup: '1.005' }), 'distribution.markup', '须为金额，最多两位小数，可为负数'],
    ['a ratio of 0', form({}, { ratio: 0 }), 'distribution.ratio', '最小 1'],
    ['an empty interval', form({}, { intervalSeconds: null as never }), 'distribution.intervalSeconds', '须为整数'],
    ['a phone with letters', form({ sellerPhone: '138abc00' }), 'sellerPhone', '只能包含数字、加号或短横线，5 到 20 位'],
    ['a QQ starting with 0', form({ contactQq: '01234567' }), 'contactQq', '须为 5 到 12 位数字'],
    ['a short WeChat id', form({ contactWechat: 'wx1' }), 'contactWechat', '5 到 30 位'],
    ['a WeChat id with a dot', form({ contactWechat: 'wx.shop' }), 'contactWechat', '只能包含字母、数字、下划线或短横线'],
    ['a 51-character name', form({ storeName: '店'.repeat(51) }), 'storeName', '最多 50 个字'],
    ['a 65-character password', form({ password: 'p'.repeat(65) }), 'password', '最多 64 个字符'],
  ])('refuses %s', (_what, f, key, message) => {
    expect(validateStoreForm(f, true)[key]).toBe(message)
  })

  it('accepts a negative markup and the defaults', () => {
    expect(validateStoreForm(form({}, { markup: '-5' }), true)).toEqual({})
  })

  it('forces the identity and the sub-account the platform allows, and sends credentials only when typed', () => {
    const panzhi = storeBody(form({ channelCode: 'panzhi', accountType: 'personal', subAccountId: 'sub_1' }))
    expect(panzhi.accountType).toBe('merchant')
    expect(panzhi.subAccountId).toBe('sub_1')
    const personal = storeBody(form({ accountType: 'personal', subAccountId: 'sub_1', loginAccount: ' me ', password: '' }))
    expect(personal.subAccountId).toBe('')
    expect(personal.loginAccount).toBe('me')
    expect('password' in personal).toBe(false)
    expect(sessionImportBody(form({ channelCode: 'panzhi', accountType: 'personal', storeName: ' 店 ', curl: 'curl x' }), true))
      .toEqual({ accountType: 'merchant', channelCode: 'panzhi', curl: 'curl x', dryRun: true, loginAccount: '', storeName: '店' })
  })

  it('starts a new window after the last and a new band at the last maximum', () => {
    expect(nextWindow([{ start: '09:00', end: '12:00' }])).toEqual({ start: '12:00', end: '23:00' })
    expect(nextWindow([{ start: '09:00', end: '23:30' }])).toEqual({ start: '00:00', end: '23:00' })
    expect(nextBand([{ min: '0', max: '300', ratio: 90, markup: '1' }])).toEqual({ min: '300', max: '', ratio: 100, markup: '0' })
    expect(nextBand([{ min: '0', max: '', ratio: 90, markup: '1' }]).min).toBe('0')
  })

  it('retries a failed save after an import by patching the imported store, never importing twice', async () => {
    const deps = {
      create: vi.fn(),
      importSession: vi.fn().mockResolvedValue({ id: 'st_new', storeName: '', channelName: '螃蟹', externalUserId: 'PX1' }),
      update: vi.fn().mockRejectedValueOnce(new Error('网络错误')).mockResolvedValue(stored()),
    }
    let imported: { id: string; name: string } | null = null
    const f = form({ loginMethod: 'session', curl: 'curl …' })
    await expect(saveStore(f, undefined, deps, imported, (s) => (imported = s))).rejects.toThrow('网络错误')
    const again = await saveStore(f, undefined, deps, imported, (s) => (imported = s))
    expect(deps.importSession).toHaveBeenCalledTimes(1)
    expect(deps.update).toHaveBeenLastCalledWith('st_new', expect.not.objectContaining({ loginAccount: expect.anything() }))
    expect(again).toEqual({ kind: 'imported', message: '已导入螃蟹，登录态有效' })
  })
})
