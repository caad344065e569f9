import { describe, expect, it } from 'vitest'
import type { Game, GameServer } from '@/catalogue/types'
import type { GameAccount } from '@/inventory/types'
import { inTimeZone } from '@/core/format/testing'
import { PAID_AT_MESSAGE } from '../recovery-paid-at'
import {
  accountInitialValues,
  collectAccount,
  entrySnapshot,
  entrySummary,
  gameSwitchReset,
  rebindCooldownText,
} from './account-values'

describe('collecting the account', () => {
  const stored = { lv: 30, tags: ['a', 'b'], nick: '老张' }
  type Case = [string, Record<string, unknown>, Record<string, unknown> | undefined]
  const cases: Case[] = [
    ['nothing changed: no gameAttributes at all', { attribute_lv: 30, attribute_tags: ['a', 'b'], attribute_nick: '老张' }, undefined],
    ['a null where nothing is stored is no change', { attribute_lv: 30, attribute_new: null }, undefined],
    ['a changed value is sent by its id', { attribute_lv: 31, attribute_nick: '老张' }, { lv: 31 }],
    ['lists compare by content and order', { attribute_tags: ['b', 'a'] }, { tags: ['b', 'a'] }],
    ['clearing a stored value sends null', { attribute_nick: null, attribute_lv: 30 }, { nick: null }],
    ['a first value of a new attribute is sent', { attribute_new: false }, { new: false }],
  ]
  it.each(cases)('%s', (_n, attrs, expected) => {
    const result = collectAccount({ loginAccount: 'x', tagIds: null, ...attrs }, stored)
    expect(result.ok).toBe(true)
    if (!result.ok) return
    expect(result.values.gameAttributes).toEqual(expected)
    expect(Object.keys(result.values).filter((k) => k.startsWith('attribute_'))).toEqual([])
  })

  it('clears the stored attributes of the old game when the account moved to another game', () => {
    const result = collectAccount({ attribute_lv: 30, attribute_other: 'x' }, stored, true)
    expect(result.ok && result.values.gameAttributes).toEqual({ tags: null, nick: null, other: 'x' })
  })

  it('sends the tags as a list and the payment time as an instant, and refuses unreadable time', () => {
    const ok = collectAccount({ tagIds: null, recoveryPaidAt: '2026-11-25 14:30' }, null)
    expect(ok).toEqual({ ok: true, values: { tagIds: [], recoveryPaidAt: new Date(2026, 10, 25, 14, 30).toISOString() } })
    expect(collectAccount({ tagIds: ['t1'], recoveryPaidAt: '' }, null)).toEqual({ ok: true, values: { tagIds: ['t1'], recoveryPaidAt: '' } })
    expect(collectAccount({ recoveryPaidAt: '下周一' }, null)).toEqual({ ok: false, field: 'recoveryPaidAt', message: PAID_AT_MESSAGE })
  })
})

describe('values of an entry', () => {
  const account: GameAccount = {
    id: 'a1', number: 'A1', version: 2, gameId: 'g1', accountType: 'QQ', serverId: '', status: '待上架', accountStatus: '正常',
    loginAccount: 'zhang', hasPassword: true, recoveryPaidAt: '2026-11-25T06:30:00.000Z', negotiable: false, sellingPrice: '180.00',
  }

  it('starts a stored account with its fields, local payment time text, no password and a tag list', () => {
    const p = (n: number) => String(n).padStart(2, '0')
    const d = new Date('2026-11-25T06:30:00.000Z')
    expect(accountInitialValues(account)).toEqual({
      gameId: 'g1', accountType: 'QQ', loginAccount: 'zhang', password: '', negotiable: false, sellingPrice: '180.00', tagIds: [],
      recoveryPaidAt: `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`,
    })
    expect(accountInitialValues({ ...account, recoveryPaidAt: '不是时间' }).recoveryPaidAt).toBe('')
  })

  it('reads the snapshot and summary only from what is chosen', () => {
    const games = [{ id: 'g1', name: '三角洲行动', accountTypes: [{ code: 'QQ', name: '安卓QQ' }] }] as unknown as Game[]
    const servers = [{ id: 's1', name: '一区' }] as unknown as GameServer[]
    expect(entrySnapshot({ gameId: 'g1', accountType: '__none', serverId: '' })).toEqual({ gameId: 'g1' })
    expect(entrySummary({ gameId: 'g1', accountType: 'QQ', serverId: 's1', loginAccount: ' zhang ' }, games, servers)).toEqual({
      account: 'zhang', game: '三角洲行动', server: '安卓QQ · 一区',
    })
    expect(entrySummary({ gameId: '__none', serverId: '__none' }, games, servers)).toEqual({ account: '', game: '', server: '' })
  })

  it('a game switch clears the type, the server and every attribute', () => {
    expect(gameSwitchReset({ gameId: 'g1', accountType: 'QQ', attribute_a: 3, attribute_b: ['x'], notes: 'n' })).toEqual({
      accountType: '__none', serverId: '__none', attribute_a: null, attribute_b: null,
    })
  })

  it.each([
    [{ rebindCooldownDays: 5, rebindCooldownUntil: '2026-03-15' }, '剩 5 天 · 03-15 到期'],
    [{ rebindCooldownDays: 0, rebindCooldownUntil: '2026-03-15' }, '无CD'],
    [{}, '无CD'],
  ])('cooldown text %o', (a, text) => {
    expect(rebindCooldownText(a)).toBe(text)
  })
})

describe('换绑时间 as a local day (at UTC+8)', () => {
  inTimeZone('Asia/Shanghai')
  // 2026-11-01 00:00 at UTC+8, as the service answers it.
  const stored = '2026-10-31T16:00:00Z'

  it('edits the day the stored instant falls on here and sends the start of the picked day', () => {
    expect(accountInitialValues({ id: 'a1', rebindAt: stored } as GameAccount).rebindAt).toBe('2026-11-01')
    const sent = collectAccount({ rebindAt: '2026-11-01' }, null)
    expect(sent.ok && sent.values.rebindAt).toBe('2026-10-31T16:00:00.000Z')
    expect(collectAccount({ rebindAt: '' }, null)).toEqual({ ok: true, values: { rebindAt: '', tagIds: [] } })
  })

  it('shows the cooldown end as its local day', () => {
    expect(rebindCooldownText({ rebindCooldownDays: 3, rebindCooldownUntil: '2026-12-01T16:00:00Z' })).toBe('剩 3 天 · 12-02 到期')
  })
})
