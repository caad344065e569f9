// Account actions travel from any screen (the list, the detail, the task center, the order panels,
// the issue dialogs) to the one dialog host in the shell, which opens the dialog registered for the
// action's key. Each key carries its own payload, so a dialog only ever receives one it understands.
import type { Component } from 'vue'
import { defineChannel } from '@/core/events'
import type { GameAccount } from '../types'

/** A listing of the account as its detail answers it. */
export interface AccountListing {
  id: string
  sale?: Record<string, unknown> | null
}

interface Raised {
  /** the inventory tab the action was raised on */
  tab?: string
}

/** One account, as the list row shows it. */
export interface OnAccount extends Raised {
  account: GameAccount
}

/** One account with its listings, read afresh for a sale. */
export interface OnAccountWithListings extends OnAccount {
  listings: AccountListing[]
}

export interface OnSale extends OnAccountWithListings {
  sale: Record<string, unknown>
}

/** Several selected accounts. */
export interface OnAccounts extends Raised {
  accounts: GameAccount[]
}

/** The issue dialog: one account's issues, or those the syncs (the user's own) found. */
export interface OnIssues extends Raised {
  account?: GameAccount
  scope?: 'sync' | 'own-sync'
  title?: string
  description?: string
}

export type AccountAction =
  | ({ key: 'detail' } & (OnAccount | ({ accountId: string } & Raised)))
  | ({ key: 'sell' | 'sale-revoke' } & OnAccountWithListings)
  | ({ key: 'sale-update' | 'sale-complete' } & OnSale)
  | ({
      key:
        | 'edit'
        | 'sale-cancel'
        | 'recovery-complete'
        | 'recovery-return'
        | 'after-sale-open'
        | 'after-sale-handle'
        | 'void-restore'
        | 'mark-problem'
        | 'restore'
        | 'void'
    } & OnAccount)
  | ({ key: 'list' | 'delist' | 'renovate' | 'sync' } & (OnAccount | OnAccounts))
  | ({ key: 'settle' } & (OnAccount | (OnAccounts & { unsettled: string })))
  | ({ key: 'import' } & Raised & { /** the import source chosen from the button's menu */ source?: string })
  | ({ key: 'organize' } & OnIssues)

export type AccountActionKey = AccountAction['key']

/** The payload of one key. */
export type ActionOf<K extends AccountActionKey> = AccountAction extends infer A
  ? A extends { key: infer Keys }
    ? K extends Keys
      ? Omit<A, 'key'> & { key: K }
      : never
    : never
  : never

/**
 * What a screen that builds its action from a run-time key hands over; it is checked against the
 * payload its key needs before it travels.
 */
export interface AccountActionDetail {
  key: string
  tab?: string
  [field: string]: unknown
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v)
const isAccount = (v: unknown): v is GameAccount => isObject(v) && typeof v.id === 'string'
const isAccounts = (v: unknown): v is GameAccount[] => Array.isArray(v) && v.length > 0 && v.every(isAccount)

const ON_ACCOUNT = new Set([
  'edit',
  'sale-cancel',
  'recovery-complete',
  'recovery-return',
  'after-sale-open',
  'after-sale-handle',
  'void-restore',
  'mark-problem',
  'restore',
  'void',
])
const ON_ONE_OR_MANY = new Set(['list', 'delist', 'renovate', 'sync'])

/** The typed action, or null when the key is unknown or its payload lacks what the key needs. */
export function readAccountAction(d: AccountActionDetail): AccountAction | null {
  const { key } = d
  if (d.tab !== undefined && typeof d.tab !== 'string') return null
  if (key === 'detail') return (typeof d.accountId === 'string' && d.accountId) || isAccount(d.account) ? (d as AccountAction) : null
  if (key === 'import' || key === 'organize') return d as AccountAction
  if (key === 'settle') {
    const many = isAccounts(d.accounts) && typeof d.unsettled === 'string'
    return many || isAccount(d.account) ? (d as AccountAction) : null
  }
  if (ON_ONE_OR_MANY.has(key)) return isAccount(d.account) || isAccounts(d.accounts) ? (d as AccountAction) : null
  if (ON_ACCOUNT.has(key)) return isAccount(d.account) ? (d as AccountAction) : null
  if (key === 'sell' || key === 'sale-revoke' || key === 'sale-update' || key === 'sale-complete') {
    if (!isAccount(d.account) || !Array.isArray(d.listings)) return null
    if ((key === 'sale-update' || key === 'sale-complete') && !isObject(d.sale)) return null
    return d as AccountAction
  }
  return null
}

/** The channel the dialog host listens on. */
export const accountAction = defineChannel<AccountAction>('account-action')

/** A dialog for account actions: it receives the action and closes itself with "close". */
export type AccountDialog = Component
export type AccountDialogLoader = () => Promise<AccountDialog | { default: AccountDialog }>

const dialogs = new Map<AccountActionKey, AccountDialogLoader>()

/** Registers the dialog for some keys (loaded when first needed); returns the function that takes it back. */
export function registerAccountDialog(keys: AccountActionKey | readonly AccountActionKey[], load: AccountDialogLoader): () => void {
  const list = typeof keys === 'string' ? [keys] : [...keys]
  const taken = list.find((k) => dialogs.has(k))
  if (taken) throw new Error(`a dialog for "${taken}" is registered twice`)
  for (const k of list) dialogs.set(k, load)
  return () => {
    for (const k of list) if (dialogs.get(k) === load) dialogs.delete(k)
  }
}

export function accountDialogFor(key: string): AccountDialogLoader | undefined {
  return dialogs.get(key as AccountActionKey)
}

/** Raises the action; true when a dialog is registered for its key and the host took it. */
export function raiseAccountAction(action: AccountAction | AccountActionDetail): boolean {
  const typed = readAccountAction(action as AccountActionDetail)
  if (!typed) {
    // a payload its dialog would not understand never travels; the raiser tells the user
    console.error(`account action "${action.key}" lacks what its dialog needs`, action)
    return false
  }
  const heard = accountAction.emit(typed)
  return heard > 0 && dialogs.has(typed.key)
}

export const UNAVAILABLE_ACTION = '该操作暂未开放，请稍后再试'
