// Loads a game's attribute schema while it is wanted; answers of older loads are dropped.
import { onBeforeUnmount, ref, shallowRef, watch, type Ref } from 'vue'
import { showApiError } from '@/core/api'
import { useIdentityStore } from '@/core/identity'
import { getAttributeSchemaApi } from '../api'
import type { AttributeSchema } from '../types'

export interface SchemaLoader {
  data: Ref<AttributeSchema | null>
  loading: Ref<boolean>
  failed: Ref<boolean>
  reload(): Promise<void>
}

export function useAttributeSchema(gameId: Ref<string>, wanted: Ref<boolean>): SchemaLoader {
  const data = shallowRef<AttributeSchema | null>(null)
  const loading = ref(false)
  const failed = ref(false)
  let seq = 0

  async function reload(): Promise<void> {
    const at = ++seq
    data.value = null
    failed.value = false
    loading.value = false
    const id = gameId.value
    if (!id || !wanted.value) return
    const identity = useIdentityStore()
    if (!identity.signedIn) await identity.loadIdentity()
    if (at !== seq) return
    if (!identity.can('attributes.view') && !identity.can('account.create')) return
    loading.value = true
    try {
      const schema = await getAttributeSchemaApi(id, { ignoreToast: true })
      if (at === seq) data.value = schema
    } catch (e) {
      if (at !== seq) return
      failed.value = true
      showApiError(e)
    } finally {
      if (at === seq) loading.value = false
    }
  }

  watch([gameId, wanted], () => void reload(), { immediate: true })
  onBeforeUnmount(() => {
    seq++
  })
  return { data, loading, failed, reload }
}
