import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { useIdentityStore } from '@/core/identity/store'
import { setNoticeSink, forgetRecentNotices, showWarning, type Notice } from '@/core/api/notice'
import type { GameAccount } from '../types'
import { raiseAccountAction, registerAccountDialog, UNAVAILABLE_ACTION, type AccountAction, type ActionOf } from './account-action'
import AccountDialogHost from './AccountDialogHost.vue'

// A dialog as a later one will be written: it receives the payload of its key.
const SellDialog = defineComponent({
  props: { action: { type: Object as () => ActionOf<'sell'>, required: true } },
  emits: ['close'],
  setup(props, { emit }) {
    return () =>
      h('div', { 'data-test': 'sell' }, [
        `${props.action.account.id}:${props.action.listings.length}`,
        h('button', { onClick: () => emit('close') }, '关闭'),
      ])
  },
})

const account = { id: 'a1' } as GameAccount
let notices: Notice[]
const stops: (() => void)[] = []
beforeEach(() => {
  setActivePinia(createPinia())
  notices = []
  setNoticeSink((n) => notices.push(n))
  forgetRecentNotices()
})
afterEach(() => stops.splice(0).forEach((s) => s()))

describe('the account dialog host', () => {
  it('opens the registered dialog, loaded on first use, with the payload of its key; a closed one goes', async () => {
    let loads = 0
    stops.push(registerAccountDialog('sell', async () => (loads++, SellDialog)))
    const host = mount(AccountDialogHost)
    const sell: AccountAction = { key: 'sell', account, listings: [{ id: 'l1' }], tab: 'manage' }
    expect(loads).toBe(0)
    expect(raiseAccountAction(sell)).toBe(true)
    await flushPromises()
    expect(host.get('[data-test=sell]').text()).toContain('a1:1')
    expect(raiseAccountAction({ ...sell, listings: [] })).toBe(true)
    await flushPromises()
    // the second opens above the first, from the component already loaded
    expect(host.findAll('[data-test=sell]').map((w) => w.text())).toEqual(['a1:1关闭', 'a1:0关闭'])
    expect(loads).toBe(1)
    await host.findAll('button')[0]!.trigger('click')
    expect(host.findAll('[data-test=sell]').map((w) => w.text())).toEqual(['a1:0关闭'])
    expect(notices).toEqual([])
    // another workspace: the dialogs of the previous one go
    useIdentityStore().set({ username: 'merchant', isAdmin: true, roles: [], workspace: 'tenant', tenantId: 't2' })
    await nextTick()
    expect(host.find('[data-test=sell]').exists()).toBe(false)
    host.unmount()
  })

  it('tells the user of an action nothing registered, once even when the raiser tells too', async () => {
    const host = mount(AccountDialogHost)
    // as the list does: it tells the user itself when nothing took the action
    if (!raiseAccountAction({ key: 'import', tab: 'manage' })) showWarning(UNAVAILABLE_ACTION)
    await nextTick()
    expect(host.find('[data-test=sell]').exists()).toBe(false)
    expect(notices).toEqual([{ type: 'warning', message: '该操作暂未开放，请稍后再试', key: 'warning:该操作暂未开放，请稍后再试' }])
    host.unmount()
    // unmounted, nobody hears the action any more
    stops.push(registerAccountDialog('import', async () => SellDialog))
    expect(raiseAccountAction({ key: 'import' })).toBe(false)
  })
})
