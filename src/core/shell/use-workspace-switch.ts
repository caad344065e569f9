// The shell's one workspace-switch model, wired to the session.
import { ElMessageBox } from 'element-plus'
import { watch } from 'vue'
import { showApiError } from '@/core/api'
import { enterWorkspaceApi, listWorkspacesApi } from '@/core/identity/api'
import { useIdentityStore } from '@/core/identity/store'
import { useSession } from '@/core/session'
import { usePageTabsStore } from './tabs'
import { createWorkspaceSwitch } from './workspaces'

export function useWorkspaceSwitch() {
  const session = useSession()
  const identity = useIdentityStore()
  const tabs = usePageTabsStore()
  const sw = createWorkspaceSwitch({
    identity: () => identity.identity,
    pending: () => tabs.pending,
    list: () => listWorkspacesApi({ ignoreToast: true }),
    async confirm(req) {
      try {
        await ElMessageBox.confirm(req.message, req.title, {
          confirmButtonText: req.confirmText,
          cancelButtonText: req.cancelText,
          type: 'warning',
          closeOnClickModal: false,
        })
        return true
      } catch {
        return false
      }
    },
    enter: (tenantId) => enterWorkspaceApi(tenantId, { ignoreToast: true }),
    reinitialize: () => session.initializer.initialize({ force: true }),
    home: () => session.homePage(),
    replace: (to) => session.router.replace(to),
    resetIdentity: () => identity.reset(),
    resetInitializer: () => session.initializer.reset(),
    beginTransition: () => session.initializer.beginTransition(),
    endTransition: () => session.initializer.endTransition(),
    showError: (e) => showApiError(e),
  })
  watch(
    () => [identity.identity.workspace, identity.identity.tenantId, identity.identity.canSwitchWorkspace] as const,
    () => void sw.load(),
    { immediate: true },
  )
  return sw
}
