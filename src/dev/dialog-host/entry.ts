// The whole application with one account dialog registered through the real registry, as a
// later screen's dialog will be. Only the browser test's dev server serves it
// (tests/e2e/dialog-host.html); the built application never reaches it.
import { registerAccountDialog } from '@/inventory/accounts/account-action'

// claimed before the application loads, so the real dialog for the key stands aside
registerAccountDialog('void', () => import('./ProbeDialog.vue'))
// the page is served at its own path; the application starts where the test asked
history.replaceState(null, '', new URLSearchParams(location.search).get('start') ?? '/')
await import('@/app/main')
