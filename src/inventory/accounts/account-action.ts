// Row and batch actions of the list are carried out by dialogs that live beside it (detail, sale,
// settlement, after-sale, listings, import). The list raises the action; the dialog that handles
// its key claims it with preventDefault(), so an action nobody handles can be told to the user
// instead of doing nothing.
export const ACCOUNT_ACTION_EVENT = 'account-action'

export interface AccountActionDetail {
  key: string
  tab?: string
  [field: string]: unknown
}

/** Raises the action; true when a dialog took it. */
export function raiseAccountAction(detail: AccountActionDetail): boolean {
  const event = new CustomEvent<AccountActionDetail>(ACCOUNT_ACTION_EVENT, { detail, cancelable: true })
  window.dispatchEvent(event)
  return event.defaultPrevented
}

/** For a dialog: handles the actions whose key it knows; returns the function that stops listening. */
export function handleAccountActions(keys: readonly string[], run: (detail: AccountActionDetail) => void): () => void {
  const listener = (e: Event) => {
    const detail = (e as CustomEvent<AccountActionDetail>).detail
    if (!detail || !keys.includes(detail.key)) return
    e.preventDefault()
    run(detail)
  }
  window.addEventListener(ACCOUNT_ACTION_EVENT, listener)
  return () => window.removeEventListener(ACCOUNT_ACTION_EVENT, listener)
}

export const UNAVAILABLE_ACTION = '该操作暂未开放，请稍后再试'
