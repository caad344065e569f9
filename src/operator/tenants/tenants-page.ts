// The tenants page: its two tabs and client-side filters on the list page, the focus on one tenant
// from the address, the loads of both lists and of the plans.
import { computed, onMounted, ref, shallowRef, watch } from 'vue'
import { useRouter, type LocationQuery } from 'vue-router'
import { showApiError } from '@/core/api'
import type { FilterSchemaItem } from '@/core/components'
import { useIdentityStore } from '@/core/identity'
import { useListPage } from '@/core/list'
import { listDeletedTenantsApi, listPlansApi, listTenantsApi } from '../api'
import type { DeletedTenant, Plan, Tenant } from '../types'
import { filterTenants, tenantSummary } from './tenant-list'

export const TABS = ['active', 'deleted'] as const
export type TenantsTab = (typeof TABS)[number]

const schema = (): FilterSchemaItem[] => [
  { type: 'input', field: 'keyword', label: '搜索租户', placeholder: '搜索租户名称或编码', fixed: true },
  { type: 'select', field: 'status', label: '状态', options: [{ value: 'enabled', label: '启用' }, { value: 'disabled', label: '停用' }] },
  {
    type: 'select',
    field: 'authorization',
    label: '授权',
    options: [
      { value: 'valid', label: '有效' },
      { value: 'expiring', label: '30 天内到期' },
      { value: 'expired', label: '已到期' },
    ],
  },
]

export function useTenantsPage() {
  const identity = useIdentityStore()
  const canManage = computed(() => identity.can('platform.tenants.manage'))
  const canDelete = computed(() => identity.can('platform.tenants.delete'))

  const list = useListPage<TenantsTab, Tenant>({
    path: '/tenants',
    tabs: TABS,
    defaultTab: 'active',
    storageKeys: { filters: (t) => (t === 'active' ? `qc.tenants.filters.${identity.identity.actorId ?? ''}` : null) },
    // a search hit names the tenant's code
    adopt: (q) => {
      const keyword = typeof q.keyword === 'string' ? q.keyword.trim() : ''
      return keyword ? { tab: 'active', filters: { keyword }, query: { tab: 'active' } } : null
    },
    load: async () => ({ items: [] }),
    filterBar: { schema },
  })

  const focusId = computed(() => {
    const id = list.route.value.query.tenantId
    return typeof id === 'string' ? id : ''
  })
  const router = useRouter()
  function dropFocus(): void {
    const { tenantId: _dropped, ...query } = list.route.value.query as LocationQuery
    void router.replace({ path: '/tenants', query }).catch(() => {})
  }
  // Any change in the filters ends the focus.
  watch(
    () => JSON.stringify(list.filters.value),
    () => {
      if (focusId.value) dropFocus()
    },
  )

  const tenants = shallowRef<Tenant[]>([])
  const deleted = shallowRef<DeletedTenant[]>([])
  const plans = shallowRef<Plan[]>([])
  const loading = ref(false)
  const now = ref(Date.now())
  let seq = 0
  async function load(): Promise<void> {
    const mine = ++seq
    loading.value = true
    try {
      const [t, d] = await Promise.all([listTenantsApi(), listDeletedTenantsApi()])
      if (mine !== seq) return
      tenants.value = t
      deleted.value = d
      now.value = Date.now()
    } catch (e) {
      if (mine === seq) showApiError(e)
    } finally {
      if (mine === seq) loading.value = false
    }
    if (canManage.value && !plans.value.length) plans.value = await listPlansApi().catch(() => [])
  }
  onMounted(load)

  const rows = computed(() => filterTenants(tenants.value, list.params.value, now.value, focusId.value))
  const summary = computed(() => tenantSummary(tenants.value, now.value))

  /** After a change: both lists again, and the identity (the operator's view of tenants may change). */
  async function afterChange(): Promise<void> {
    await Promise.all([load(), identity.loadIdentity()])
  }

  return { list, canManage, canDelete, focusId, dropFocus, tenants, deleted, plans, loading, now, rows, summary, load, afterChange }
}
