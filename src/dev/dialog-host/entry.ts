// The whole application with one account dialog registered through the real registry, as a
// later screen's dialog will be. Only the browser test's dev server serves it
// (tests/e2e/dialog-host.html); the built application never reaches it.
import { registerAccountDialog } from '@/inventory/accounts/account-action'

// a key no real dialog takes yet (the detail has its own now)
registerAccountDialog('void', () => import('./ProbeDialog.vue'))
// the page is served at its own path; the application starts where the test asked
history.replaceState(null, '', new URLSearchParams(location.search).get('start') ?? '/')
await import('@/app/main')
