import { afterEach, describe, expect, it, vi } from 'vitest'
import type { GameAccount } from '../types'
import { accountAction, accountDialogFor, raiseAccountAction, readAccountAction, registerAccountDialog, type AccountActionDetail } from './account-action'

const account = { id: 'a1' } as GameAccount
const dialog = async () => ({ render: () => null })

describe('reading an action raised with a run-time key', () => {
  it.each<[string, AccountActionDetail, boolean]>([
    ['a detail by id', { key: 'detail', accountId: 'a1', tab: 'manage' }, true],
    ['a detail of a row', { key: 'detail', account }, true],
    ['a detail without an id', { key: 'detail', accountId: '' }, false],
    ['a row action with its account', { key: 'void', account }, true],
    ['a row action without an account', { key: 'void' }, false],
    ['a sale with its listings', { key: 'sell', account, listings: [] }, true],
    ['a sale without the listings', { key: 'sell', account }, false],
    ['a sale update with the sale', { key: 'sale-update', account, listings: [], sale: { id: 's' } }, true],
    ['a sale update without the sale', { key: 'sale-update', account, listings: [] }, false],
    ['a listing run on one row', { key: 'list', account }, true],
    ['a listing run on selected rows', { key: 'delist', accounts: [account, { id: 'a2' }] }, true],
    ['a listing run on no rows', { key: 'sync', accounts: [] }, false],
    ['a settlement of selected orders', { key: 'settle', accounts: [account], unsettled: '10.00' }, true],
    ['a settlement of selected orders without the sum', { key: 'settle', accounts: [account] }, false],
    ['the import', { key: 'import', tab: 'manage' }, true],
    ['a tab that is no text', { key: 'import', tab: 3 as unknown as string }, false],
    ['an unknown key', { key: 'copy-product', account }, false],
  ])('%s', (_case, detail, ok) => {
    expect(readAccountAction(detail)).toBe(ok ? detail : null)
  })
})

describe('raising and registering', () => {
  const stops: (() => void)[] = []
  afterEach(() => stops.splice(0).forEach((s) => s()))

  it('is true only when a dialog is registered and a host listens; a faulty payload never travels', () => {
    const heard: string[] = []
    vi.spyOn(console, 'error').mockImplementation(() => {})
    stops.push(registerAccountDialog(['sell', 'detail'], dialog))
    expect(raiseAccountAction({ key: 'detail', accountId: 'a1' })).toBe(false)
    stops.push(accountAction.subscribe((a) => heard.push(a.key)))
    expect([
      raiseAccountAction({ key: 'detail', accountId: 'a1' }),
      raiseAccountAction({ key: 'import' }),
      raiseAccountAction({ key: 'sell', account }),
    ]).toEqual([true, false, false])
    expect(heard).toEqual(['detail', 'import'])
  })

  it('refuses a second dialog for a key, and takes a registration back only once', () => {
    const stop = registerAccountDialog('void', dialog)
    expect(() => registerAccountDialog(['restore', 'void'], dialog)).toThrow(/"void" is registered twice/)
    expect(accountDialogFor('restore')).toBeUndefined()
    const other = async () => ({ render: () => null })
    stop()
    stops.push(registerAccountDialog('void', other))
    stop()
    expect(accountDialogFor('void')).toBe(other)
  })
})
