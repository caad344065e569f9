// What the inventory brings: the account list, the entry page, the phone upload page, the global
// account entry, the host of every account dialog and the account detail.
import { defineAsyncComponent } from 'vue'
import { defineManifest } from '@/core/manifest'
// small, and in place before any screen raises its first action
import AccountDialogHost from './accounts/AccountDialogHost.vue'
import GlobalAccountEntry from './entry/global/GlobalAccountEntry.vue'
import { accountDialogFor, registerAccountDialog, type AccountActionKey } from './accounts/account-action'

// editing an account opens its detail in edit mode
registerAccountDialog(['detail', 'edit'], () => import('./detail/AccountDetailDialog.vue'))
// the sale and action dialogs take the keys a test harness has not claimed before the application loads
const unclaimed = (keys: AccountActionKey[]) => keys.filter((k) => !accountDialogFor(k))
registerAccountDialog(
  unclaimed(['recovery-complete', 'recovery-return', 'mark-problem', 'restore', 'void', 'void-restore', 'after-sale-open', 'sale-cancel', 'sale-revoke']),
  () => import('./sales/AccountActionDialog.vue'),
)
registerAccountDialog(unclaimed(['sell', 'sale-complete', 'sale-update']), () => import('./sales/SellAccountDialog.vue'))
registerAccountDialog(unclaimed(['after-sale-handle']), () => import('./sales/AfterSaleHandleDialog.vue'))
registerAccountDialog(unclaimed(['settle']), () => import('./sales/SettleOrdersDialog.vue'))
registerAccountDialog(['list', 'delist', 'renovate', 'sync'], () => import('./distribution/DistributionDialog.vue'))
registerAccountDialog(unclaimed(['import']), () => import('./import/ImportDialog.vue'))
registerAccountDialog(['organize'], () => import('./issues/AccountIssueDialog.vue'))

export const inventoryManifest = defineManifest({
  name: 'inventory',
  views: {
    accounts: { title: '账号管理', component: () => import('./accounts/AccountsView.vue') },
  },
  routes: [
    { path: '/m/upload/:token', name: 'phone-upload', component: () => import('./phone-upload/PhoneUploadView.vue'), public: true },
  ],
  shellPages: [
    {
      path: '/account-entry',
      title: '录入账号',
      component: () => import('./entry/AccountEntryView.vue'),
      workspaces: ['tenant'],
      tenantPermission: 'account.create',
      lastResortHome: true,
    },
  ],
  slots: {
    // renders itself only for account.create holders in a tenant workspace; small and in place at
    // once, so Alt+N listens from the first screen while the dialog itself loads behind it
    'account-entry': GlobalAccountEntry,
    'account-dialogs': AccountDialogHost,
    // 同步待处理 and the prompt after the user's own syncs; renders itself only for account.organize holders
    sync: defineAsyncComponent(() => import('./issues/SyncIssueGate.vue')),
  },
})
