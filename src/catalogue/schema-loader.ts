// The schema loader every attribute form uses: loads the game's schema while it is wanted,
// numbering its loads so that only the newest answer is applied.
import { getCurrentScope, onScopeDispose, ref, shallowRef, watch, type Ref } from 'vue'
import { useIdentityStore } from '@/core/identity'
import { getAttributeSchemaApi } from './api'
import type { AttributeSchema } from './types'

export interface SchemaLoader {
  data: Ref<AttributeSchema | null>
  loading: Ref<boolean>
  reload: () => Promise<void>
}

export function useAttributeSchema(gameId: Ref<string | null | undefined>, wanted: Ref<boolean>): SchemaLoader {
  const data = shallowRef<AttributeSchema | null>(null)
  const loading = ref(false)
  let seq = 0

  async function reload(): Promise<void> {
    const at = ++seq
    data.value = null
    loading.value = false
    const id = gameId.value
    if (!id || !wanted.value) return
    const identity = useIdentityStore()
    if (!identity.signedIn) await identity.loadIdentity()
    if (at !== seq) return
    if (!identity.can('attributes.view') && !identity.can('account.create')) return
    loading.value = true
    try {
      const schema = await getAttributeSchemaApi(id)
      if (at === seq) data.value = schema
    } catch {
      // The client has shown the service's error; the data stays empty.
    } finally {
      if (at === seq) loading.value = false
    }
  }

  watch([gameId, wanted], () => void reload(), { immediate: true })
  if (getCurrentScope()) onScopeDispose(() => void ++seq)
  return { data, loading, reload }
}
