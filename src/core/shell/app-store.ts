// The application store: the operating system the interface runs on and the login machine's
// status, shared by the header button and the screens that need a fresh status.
import { defineStore } from 'pinia'
import { computed, ref, watch } from 'vue'
import { platformName } from '@/core/host'
import { useIdentityStore } from '@/core/identity/store'
import { canCheckAgentFor, createAgentCheck } from './agent'
import { getAgentStatusApi, getPlatformAgentStatusApi } from './api'

export const useAppStore = defineStore('app', () => {
  const osName = ref(platformName())
  if (typeof document !== 'undefined') document.documentElement.dataset.platform = osName.value

  const identity = useIdentityStore()
  const loop = createAgentCheck({
    fetch: (kind) => (kind === 'platform' ? getPlatformAgentStatusApi() : getAgentStatusApi()),
  })

  const canCheckAgent = computed(() =>
    canCheckAgentFor({
      username: identity.identity.username,
      tenantId: identity.identity.tenantId,
      kind: identity.kind,
      can: identity.can,
    }),
  )

  watch(
    () => [identity.identity.username, identity.identity.tenantId, identity.kind, canCheckAgent.value] as const,
    ([, , kind, allowed]) => loop.configure(kind, allowed),
    { immediate: true },
  )

  return {
    osName,
    agentStatus: computed(() => loop.state.tenant),
    platformAgentStatus: computed(() => loop.state.platform),
    agentChecking: computed(() => loop.state.checking),
    agentPolling: computed(() => loop.state.polling),
    canCheckAgent,
    checkAgent: () => loop.check(),
  }
})
