import { describe, expect, it } from 'vitest'
import type { SyncAccount } from '../types'
import { initialSyncForm, safeLink, supportsSyncAccount, syncBadge, syncBody, syncSummary } from './sync-account'

const account = (over: Partial<SyncAccount> = {}): SyncAccount => ({
  id: 'sa1',
  channelCode: 'pangxie',
  accountType: 'merchant',
  enabled: true,
  connectionStatus: 'verified',
  externalUserId: '',
  loginAccountMasked: '',
  credentialBound: false,
  notes: '',
  ...over,
})

describe('the sync-account cell', () => {
  it('shows the state of the sign-in, and a disabled account as disabled whatever its state', () => {
    expect(syncBadge(undefined)).toEqual({ tone: 'warning', text: '未设置' })
    expect(syncBadge(account()).text).toBe('已登录')
    expect(syncBadge(account({ connectionStatus: 'expired' })).text).toBe('登录已失效')
    expect(syncBadge(account({ connectionStatus: 'connecting' })).text).toBe('未登录')
    expect(syncBadge(account({ enabled: false, connectionStatus: 'verified' })).text).toBe('已停用')
  })

  it('names the account by the first thing it has', () => {
    expect(syncSummary(account({ externalUserId: 'px1', loginAccountMasked: 'a***', notes: 'n' }))).toBe('px1')
    expect(syncSummary(account({ loginAccountMasked: 'a***', notes: 'n' }))).toBe('a***')
    expect(syncSummary(account({ notes: 'n' }))).toBe('n')
    expect(syncSummary(account())).toBe('已设置')
  })

  it('offers sync accounts on the two platforms only', () => {
    expect(['pangxie', 'panzhi', 'qiyu'].map(supportsSyncAccount)).toEqual([true, true, false])
  })

  it('opens only web addresses', () => {
    expect(safeLink('https://a.example/login')).toBe('https://a.example/login')
    expect(safeLink('javascript:alert(1)')).toBeUndefined()
    expect(safeLink('file:///etc/passwd')).toBeUndefined()
    expect(safeLink('')).toBeUndefined()
  })
})

describe('saving a sync account', () => {
  it('sends the identity for 螃蟹 only, and the login and password only when typed', () => {
    const form = { ...initialSyncForm(undefined), notes: ' 目录 ', loginAccount: '  ', password: '' }
    expect(syncBody(form, 'pangxie', true)).toEqual({ channelCode: 'pangxie', accountType: 'merchant', notes: '目录' })
    expect(syncBody({ ...form, loginAccount: ' u1 ', password: ' p ' }, 'panzhi', false)).toEqual({
      notes: '目录',
      loginAccount: 'u1',
      password: ' p ',
    })
  })

  it('starts from the saved identity and notes, never from a saved secret', () => {
    expect(initialSyncForm(account({ accountType: 'personal', notes: 'x', loginAccountMasked: 'a***', credentialBound: true }))).toEqual({
      accountType: 'personal',
      notes: 'x',
      loginAccount: '',
      password: '',
    })
  })
})
