import { describe, expect, it } from 'vitest'
import type { GameAccount } from '../../types'
import { inTimeZone } from '@/core/format/testing'
import { presetFromEarlier } from './copy-from'

describe('copying from an earlier account', () => {
  it('takes the listed fields that are set and the attribute values, never the recovery side or the old login', () => {
    const old = {
      id: 'a1', number: 'A0001', version: 3, status: '已售出', accountStatus: '正常',
      gameId: 'g1', accountType: 't1', serverId: '', uid: 'U1', realNameStatus: '可二次',
      boundPhone: '138', rebindAt: '2026-11-01', productTitle: 'T', productDescription: '',
      sellingPrice: '180.00', negotiable: false, distributionTagId: 'd1', tagIds: [], notes: 'n',
      loginAccount: 'old-login', costPrice: '100.00', recoveryEmployeeId: 'e1', recoveryChannelId: 'c1',
      recoveryPaidAt: '2026-11-01T00:00:00Z', sellerPhone: '139',
      gameAttributes: { '7': 'opt-1', '8': 12, '9': null, '10': ['x', 'y'] },
    } as GameAccount
    expect(presetFromEarlier(old, 'new-login')).toEqual({
      loginAccount: 'new-login', gameId: 'g1', accountType: 't1', uid: 'U1', realNameStatus: '可二次',
      boundPhone: '138', rebindAt: '2026-11-01', productTitle: 'T', sellingPrice: '180.00', negotiable: false,
      distributionTagId: 'd1', notes: 'n', attribute_7: 'opt-1', attribute_8: 12, attribute_10: ['x', 'y'],
    })
  })
})

describe('copying a date-only value (at UTC+8)', () => {
  inTimeZone('Asia/Shanghai')
  it('carries 换绑时间 as the local day it shows, not the stored instant', () => {
    const old = { id: 'a1', loginAccount: 'old', rebindAt: '2026-10-31T16:00:00Z' } as GameAccount
    expect(presetFromEarlier(old, 'new').rebindAt).toBe('2026-11-01')
  })
})
