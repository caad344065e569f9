import { describe, expect, it } from 'vitest'
import type { Listing } from '../types'
import {
  authButtonLabel,
  canStartAuth,
  cardState,
  cardTone,
  imageFetch,
  isAwaitingPlatformReview,
  isPendingWithdrawal,
  isQrExpired,
  manualPlatformStep,
  needsPlatformStep,
  platformStates,
  qrSecondsLeft,
  secondsText,
  sellerPageUrl,
  storeRows,
} from './rules'

const NOW = Date.parse('2026-12-01T12:00:00Z')
const ago = (minutes: number) => new Date(NOW - minutes * 60_000).toISOString()
const L = (over: Partial<Listing>): Listing => ({ id: 'l1', channelId: 'pangxie', ...over })

describe('what a listing needs from the seller', () => {
  const publish = L({ auth: { kind: 'publish', status: '待扫码' } })
  const review = L({ externalId: 'PX1', syncStatus: '待审核' })
  const grantedAt = (minutes: number, lastSync: string) =>
    L({ externalId: 'PX1', syncStatus: '待审核', platformCanAuth: true, lastSyncAt: lastSync, auth: { status: '授权成功', updatedAt: ago(minutes) } })
  const pz = (step: string, auth?: string) =>
    L({ channelId: 'panzhi', externalId: 'PZ1', syncStatus: '待发布', publishStep: step, auth: auth ? { status: auth } : null })

  it.each([
    ['a screenshot publish on 螃蟹 asks to scan', publish, true, true, '去扫码', null],
    ['a screenshot publish being authorised', L({ auth: { kind: 'publish', status: '授权中' } }), true, true, '去扫码', null],
    ['a screenshot publish that failed offers nothing', L({ auth: { kind: 'publish', status: '授权失败' } }), true, false, '去扫码', null],
    ['螃蟹 waiting for review asks to verify', review, true, true, '去授权', null],
    ['withdrawn listings need nothing', L({ ...review, withdrawnAt: ago(1) }), false, false, '去授权', null],
    ['no product number, not a screenshot publish', L({ syncStatus: '待审核' }), false, false, '去授权', null],
    ['盼之 while the platform works on it', pz('平台处理中'), false, false, '去授权', null],
    ['盼之 asking to log in', pz('授权上号'), true, true, '去授权', null],
    ['盼之 logged in already', pz('授权上号', '授权成功'), true, false, '去授权', null],
    ['盼之 manual step', pz('人工处理'), true, false, '去授权', '人工处理'],
    ['盼之 asking for the password again', pz('重新提交账号密码'), true, false, '去授权', '重新提交账号密码'],
    ['granted 5 minutes ago, synchronised since', grantedAt(5, ago(1)), true, false, '去授权', null],
    ['granted 11 minutes ago, synchronised since', grantedAt(11, ago(1)), true, true, '去授权', null],
    ['granted 11 minutes ago, not synchronised since', grantedAt(11, ago(12)), true, false, '去授权', null],
    ['the platform says it cannot be authorised now', L({ ...review, platformCanAuth: false }), true, false, '去授权', null],
  ])('%s', (_what, l, needs, can, label, manual) => {
    expect(needsPlatformStep(l)).toBe(needs)
    expect(canStartAuth(l, NOW)).toBe(can)
    expect(authButtonLabel(l)).toBe(label)
    expect(manualPlatformStep(l)).toBe(manual)
  })

  it('compares a synchronisation and a grant as instants across time zones', () => {
    // 12:05+08:00 is 04:05Z, before the grant at 11:49Z; as text it would read later
    const l = L({
      externalId: 'PX1',
      syncStatus: '待审核',
      platformCanAuth: true,
      lastSyncAt: '2026-12-01T12:05:00+08:00',
      auth: { status: '授权成功', updatedAt: ago(11) },
    })
    expect(canStartAuth(l, NOW)).toBe(false)
    // text that does not parse is still compared as text
    expect(canStartAuth({ ...l, lastSyncAt: 'zzz', auth: { status: '授权成功', updatedAt: 'aaa' } }, NOW)).toBe(true)
  })

  it('links 盼之\'s seller page by the encoded product number', () => {
    expect(sellerPageUrl('https://panzhi.example.com/', 'PZ 1/2')).toBe('https://panzhi.example.com/account/sellerDetails?goodsNo=PZ%201%2F2')
  })

  it('labels a listing awaiting the platform\'s review only without a publishing step', () => {
    expect(isAwaitingPlatformReview(review)).toBe(true)
    expect(isAwaitingPlatformReview({ ...review, publishStep: '授权上号' })).toBe(false)
  })
})

describe('the QR code\'s time', () => {
  it.each([
    ['whole seconds rounded up', { status: '待扫码', qrExpiresAt: new Date(NOW + 74_200).toISOString() }, 75, '1:15', false],
    ['passed: none left, expired', { status: '待扫码', qrExpiresAt: ago(1) }, 0, '0:00', true],
    ['not waiting for a scan', { status: '授权中', qrExpiresAt: new Date(NOW + 60_000).toISOString() }, 0, '0:00', false],
    ['an unreadable expiry', { status: '待扫码', qrExpiresAt: 'soon' }, 0, '0:00', true],
  ])('%s', (_what, auth, left, text, expired) => {
    expect(qrSecondsLeft(auth, NOW)).toBe(left)
    expect(secondsText(qrSecondsLeft(auth, NOW))).toBe(text)
    expect(isQrExpired(auth, NOW)).toBe(expired)
  })
})

describe('a listing\'s card', () => {
  it.each([
    [L({ withdrawnAt: ago(1), relistError: 'x', syncStatus: '上架中' }), '重新上架失败', 'danger'],
    [L({ withdrawnAt: ago(1), syncStatus: '上架中' }), '已撤下', 'plain'],
    [L({ syncStatus: '交易中', reviewResult: '审核通过' }), '交易中', 'strong'],
    [L({ reviewResult: '审核被拒' }), '审核被拒', 'danger'],
    [L({}), '—', 'plain'],
  ])('shows %o as %s', (l, state, tone) => {
    expect(cardState(l)).toBe(state)
    expect(cardTone(cardState(l))).toBe(tone)
  })

  it.each([
    [L({ externalId: 'PX1', syncStatus: '上架中' }), null],
    [L({ externalId: 'PX1', syncStatus: '已出售' }), null],
    [L({ syncStatus: '上架中' }), '未关联平台商品编号'],
    [L({ externalId: 'PX1', syncStatus: '上架中', withdrawnAt: ago(1) }), '已下架，平台详情页不再展示上架图'],
    [L({ externalId: 'PX1', syncStatus: '待审核' }), '平台状态为「待审核」，上架中后才有上架图'],
    [L({ externalId: 'PX1' }), '平台状态为「未同步」，上架中后才有上架图'],
  ])('fetches images of %o, else says why (%s)', (l, reason) => {
    const got = imageFetch(l)
    expect(got.ok ? null : got.reason).toBe(reason)
  })

  it('waits for withdrawal only on open listings other than the sale\'s, while selling', () => {
    const selling = { status: '出售中', saleListingId: 'sale' }
    expect(isPendingWithdrawal(L({ id: 'other' }), selling)).toBe(true)
    expect(isPendingWithdrawal(L({ id: 'sale' }), selling)).toBe(false)
    expect(isPendingWithdrawal(L({ id: 'other', withdrawnAt: ago(1) }), selling)).toBe(false)
    expect(isPendingWithdrawal(L({ id: 'other', reviewResult: '审核被拒' }), selling)).toBe(false)
    expect(isPendingWithdrawal(L({ id: 'other' }), { status: '已售出', saleListingId: 'sale' })).toBe(false)
  })
})

describe('platform states of the list, from listing sets', () => {
  const listed = { status: '已上架', saleListingId: '' }
  it.each([
    [
      'the newest listing of each platform decides',
      [
        L({ id: 'a', createdAt: ago(60), withdrawnAt: ago(50), withdrawReason: '单独下架' }),
        L({ id: 'b', createdAt: ago(10), syncStatus: '上架中' }),
        L({ id: 'c', channelId: 'panzhi', createdAt: ago(5), withdrawnAt: ago(1), relistError: '店铺未登录' }),
      ],
      listed,
      [
        ['pangxie', '上架中', ''],
        ['panzhi', '重新上架失败', '店铺未登录'],
      ],
    ],
    [
      'a sale leaves the other platforms pending, with a failed withdrawal\'s reason',
      [
        L({ id: 's', syncStatus: '交易中', createdAt: ago(9) }),
        L({ id: 'p', channelId: 'panzhi', syncStatus: '上架中', delistError: '店铺未登录', createdAt: ago(8) }),
      ],
      { status: '出售中', saleListingId: 's' },
      [
        ['pangxie', '交易中', ''],
        ['panzhi', '下架失败', '店铺未登录'],
      ],
    ],
    [
      'rejected with its reason; no platform state counts as approved; a push failure says why',
      [
        L({ id: 'r', reviewResult: '审核被拒', rejectReason: '图片不清晰', syncStatus: '待审核' }),
        L({ id: 'q', channelId: 'panzhi' }),
        L({ id: 'x', channelId: 'other', syncStatus: '推送失败', pushError: '超时' }),
      ],
      listed,
      [
        ['pangxie', '审核被拒', '图片不清晰'],
        ['panzhi', '审核通过', ''],
        ['other', '推送失败', '超时'],
      ],
    ],
    [
      'same creation time: the later id, as the service orders them',
      [L({ id: 'L1', createdAt: ago(1), syncStatus: '待审核' }), L({ id: 'L2', createdAt: ago(1), syncStatus: '上架中' })],
      listed,
      [['pangxie', '上架中', '']],
    ],
  ])('%s', (_what, listings, account, expected) => {
    expect(platformStates(listings, account).map((s) => [s.channelId, s.state, s.reason])).toEqual(expected)
  })
})

describe('各店铺数据', () => {
  it('takes per store its newest approved listing, by platform name', () => {
    const rows = storeRows([
      L({ id: '1', storeId: 's1', channelName: '螃蟹', reviewResult: '审核通过', createdAt: ago(30), externalId: 'OLD' }),
      L({ id: '2', storeId: 's1', channelName: '螃蟹', reviewResult: '审核通过', createdAt: ago(10), externalId: 'PX2', externalCode: 'K2', syncStatus: '上架中' }),
      L({ id: '3', storeId: 's1', channelName: '螃蟹', reviewResult: '审核被拒', createdAt: ago(1) }),
      L({ id: '4', channelId: 'panzhi', channelName: '盼之', reviewResult: '审核通过', withdrawnAt: ago(1), externalId: 'PZ4' }),
      L({ id: '5', storeId: 's9', channelName: '螃蟹', reviewResult: '' }),
    ])
    expect(rows.map((r) => [r.key, r.platform, r.state, r.code])).toEqual([
      ['panzhi', '盼之', '已撤下', 'PZ4'],
      ['s1', '螃蟹', '上架中', 'K2'],
    ])
  })
})
