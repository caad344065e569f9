// Keeps the native application menu in step with the shell while it is shown. Only the desktop host
// on macOS installs a native menu; everywhere else nothing is built.
import { computed, onBeforeUnmount, ref, watch } from 'vue'
import { useRouter } from 'vue-router'
import { appVersion, isDesktop } from '@/core/host'
import { useIdentityStore } from '@/core/identity/store'
import { useSession } from '@/core/session'
import { useAppStore } from './app-store'
import type { ShellContext } from './context'
import { runShellCommand } from './header-slots'
import {
  buildNativeMenu,
  createNativeMenuRebuilder,
  nativeMenuInstaller,
  runNativeAction,
  type NativeActionTarget,
  type NativeMenuState,
} from './native-menu'
import { runShortcut } from './shortcuts'
import { usePageTabsStore } from './tabs'
import type { WorkspaceSwitch } from './workspaces'

export function useNativeMenu(shell: ShellContext, workspaces: WorkspaceSwitch): void {
  const app = useAppStore()
  const installer = nativeMenuInstaller()
  if (!isDesktop() || app.osName !== 'macos' || !installer) return
  const identity = useIdentityStore()
  const tabs = usePageTabsStore()
  const router = useRouter()
  const version = ref('')
  void appVersion()
    .then((v) => (version.value = v))
    .catch(() => {})

  const target: NativeActionTarget = {
    navigate: (path) => void router.push(path).catch(() => {}),
    switchTenant: (id) => void workspaces.switchTenant(id),
    checkUpdate: () => void runShellCommand('check-update'),
    search: () => void runShortcut('search'),
    back: () => router.back(),
    forward: () => router.forward(),
    toggleSidebar: () => shell.toggleSidebar(),
    logout: () => {
      if (tabs.pending === 0) void useSession().signOut()
    },
    reloadWorkspaces: () => void workspaces.load(),
  }
  const rebuilder = createNativeMenuRebuilder({
    install: (menu) => installer.install(menu, (action) => runNativeAction(action, target)),
    release: (handle) => installer.release(handle),
  })
  const state = computed<NativeMenuState>(() => ({
    signedIn: true,
    version: version.value,
    canSwitchWorkspace: identity.identity.canSwitchWorkspace === true,
    tenantKind: identity.kind === 'tenant',
    workspaces: {
      loading: workspaces.state.loading,
      loadFailed: workspaces.state.loadFailed,
      platform: workspaces.platformItem.value,
      tenants: workspaces.tenantItems.value.map((t) => ({ tenantId: t.tenantId, name: t.tenantName || t.label, roleName: t.roleName })),
    },
    blocked: workspaces.blocked.value,
    pending: tabs.pending > 0,
    tree: shell.tree.value,
    canVisit: shell.canVisit,
  }))
  watch(state, (s) => rebuilder.request(() => buildNativeMenu(s)), { immediate: true })
  onBeforeUnmount(() => {
    const s = state.value
    rebuilder.request(() => buildNativeMenu({ ...s, signedIn: false }))
  })
}
