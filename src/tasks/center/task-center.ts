// The panel's state: view tabs, filters (on the list-page composable), the page, the change poll
// every 5 s while the panel is shown, the 30 s clock and the row actions.
import { computed, onBeforeUnmount, ref, shallowRef, watch } from 'vue'
import { runReporting, showSuccess } from '@/core/api'
import { confirm, usePageHooks, type FilterSchemaItem } from '@/core/components'
import { useIdentityStore } from '@/core/identity'
import { useListPage } from '@/core/list'
import { listPlatformsApi } from '@/channels/api'
import { listPlatformTaskChangesApi, listPlatformTasksApi, runPlatformTaskActionApi } from '../api'
import { tasksRefreshed } from '../channels'
import {
  CLOCK_MS,
  PAGE_SIZE,
  POLL_MS,
  STATES,
  TYPES,
  createLoadGuard,
  knownParam,
  mergeChanges,
  scheduleTimeText,
} from '../rules'
import type { PlatformTask, TaskView } from '../types'

export const VIEWS: readonly TaskView[] = ['scheduled', 'active', 'all']

export interface PanelOptions {
  /** The sheet: keyword and view it was opened with, no address of its own. */
  sheet?: { keyword?: string; view?: TaskView }
}

/** The view a panel opens on: a keyword without a view shows all tasks. */
export function initialView(keyword: string | undefined, view: TaskView | undefined): TaskView {
  if (view) return view
  return keyword ? 'all' : 'active'
}

export function useTaskCenter(o: PanelOptions = {}) {
  const identity = useIdentityStore()
  const hooks = usePageHooks()
  const platforms = shallowRef<{ code: string; name: string; iconUrl: string }[]>([])
  void listPlatformsApi({ ignoreToast: true })
    .then((p) => (platforms.value = p.map((x) => ({ code: x.code ?? x.id, name: x.name, iconUrl: x.iconUrl ?? '' }))))
    .catch(() => {})

  const schema = (): FilterSchemaItem[] => [
    { type: 'input', field: 'keyword', label: '搜索任务', placeholder: '搜索账号编号、平台商品编号或任务编号', fixed: true },
    { type: 'select', field: 'type', label: '类型', options: TYPES.map((t) => ({ value: t, label: t })) },
    { type: 'select', field: 'status', label: '状态', options: STATES.map((t) => ({ value: t, label: t })) },
    { type: 'select', field: 'channelId', label: '店铺', options: () => platforms.value.map((p) => ({ value: p.code, label: p.name })) },
  ]
  const rows = ref<PlatformTask[]>([])
  const total = ref(0)
  const cursor = ref('')
  const waitingAgent = ref(false)
  const scheduled = ref(0)
  const pageNo = ref(1)
  const loading = ref(false)
  const error = ref(false)
  const now = ref(Date.now())
  const guard = createLoadGuard()

  const list = useListPage<TaskView, PlatformTask>({
    path: '/tasks',
    tabs: VIEWS,
    defaultTab: 'active',
    storageKeys: o.sheet ? {} : { filters: () => `qc.tasks.filters.${identity.identity.actorId ?? ''}` },
    adopt: o.sheet
      ? () => null
      : (q) => {
          const keyword = typeof q.keyword === 'string' ? q.keyword.trim() : ''
          if (!keyword) return null
          const view = typeof q.tab === 'string' && VIEWS.includes(q.tab as TaskView) ? (q.tab as TaskView) : 'all'
          return { tab: view, filters: { keyword }, query: { tab: view } }
        },
    load: async () => ({ items: [] }),
    filterBar: { schema },
  })
  if (o.sheet) {
    list.setFilters(o.sheet.keyword ? { keyword: o.sheet.keyword.trim() } : {})
    list.tab.value = initialView(o.sheet.keyword, o.sheet.view)
  }
  const view = computed(() => list.tab.value)
  const keyword = computed(() => String(list.params.value.keyword ?? '').trim())

  function query(): Record<string, string | number> {
    const q: Record<string, string | number> = {}
    for (const [k, v] of Object.entries(list.params.value)) if (v !== undefined && v !== '') q[k] = String(v).trim()
    if (view.value === 'active') q.pending = '1'
    if (view.value === 'scheduled') q.scheduled = '1'
    return q
  }

  let loadSeq = 0
  async function load(): Promise<void> {
    const seq = ++loadSeq
    guard.loaded()
    loading.value = true
    try {
      const a = await listPlatformTasksApi({ ...query(), page: pageNo.value, pageSize: PAGE_SIZE })
      if (seq !== loadSeq) return
      rows.value = a.items
      total.value = a.total
      cursor.value = a.cursor
      waitingAgent.value = a.waitingAgent
      scheduled.value = a.scheduled
      error.value = false
      tasksRefreshed.emit()
    } catch {
      if (seq === loadSeq) error.value = true
    } finally {
      if (seq === loadSeq) loading.value = false
    }
  }
  function switchView(v: TaskView): void {
    if (o.sheet) list.tab.value = v
    else list.switchTab(v)
  }
  watch([() => JSON.stringify(list.params.value), view], () => {
    if (pageNo.value !== 1) pageNo.value = 1
    else void load()
  })
  watch(pageNo, () => void load())
  void load()

  // With the scheduled count at 0 the scheduled view has nothing to show.
  watch(scheduled, (n) => {
    if (n === 0 && view.value === 'scheduled') switchView('active')
  })
  const viewTabs = computed(() =>
    [
      { key: 'scheduled' as const, label: `预约 ${scheduled.value}`, shown: scheduled.value > 0 || view.value === 'scheduled' },
      { key: 'active' as const, label: '进行中', shown: true },
      { key: 'all' as const, label: '全部', shown: true },
    ].filter((t) => t.shown),
  )

  let polling = false
  async function poll(): Promise<void> {
    if (polling || loading.value || error.value || !hooks.active.value) return
    polling = true
    const stamp = guard.stamp()
    try {
      const a = await listPlatformTaskChangesApi(
        { ...query(), page: pageNo.value, pageSize: PAGE_SIZE, known: knownParam(rows.value), since: cursor.value },
        { ignoreToast: true },
      )
      if (!guard.current(stamp)) return
      cursor.value = a.cursor
      waitingAgent.value = a.waitingAgent
      scheduled.value = a.scheduled
      const merged = mergeChanges(rows.value, total.value, a, { page: pageNo.value, keyword: keyword.value })
      if (!merged) return
      rows.value = merged.rows
      total.value = merged.total
      tasksRefreshed.emit()
    } catch {
      // the next poll tries again
    } finally {
      polling = false
    }
  }
  const pollTimer = setInterval(() => void poll(), POLL_MS)
  const clockTimer = setInterval(() => (now.value = Date.now()), CLOCK_MS)
  onBeforeUnmount(() => {
    clearInterval(pollTimer)
    clearInterval(clockTimer)
  })

  // ---- actions ----
  const can = (k: string) => identity.can(k)
  let retrying = false
  async function retry(t: PlatformTask): Promise<void> {
    if (retrying) return
    retrying = true
    try {
      const ok = await runReporting(() => runPlatformTaskActionApi(t.id, 'retry'))
      if (ok !== undefined) {
        showSuccess('已重新排队')
        void load()
      }
    } finally {
      retrying = false
    }
  }
  function replace(d: PlatformTask): void {
    rows.value = rows.value.map((r) => (r.id === d.id ? d : r))
  }
  function storeOf(t: PlatformTask): string {
    return t.channelName || t.channels.map((c) => c.channelName).join('、')
  }
  function cancelSchedule(t: PlatformTask): void {
    confirm({
      title: `取消${storeOf(t)}预约上架？`,
      description: `预约 ${t.scheduledAt ? scheduleTimeText(t.scheduledAt, now.value) : ''} 的上架不再执行，店铺记录撤下`,
      confirmText: '取消预约',
      cancelText: '返回',
      destructive: true,
      onConfirm: async () => {
        replace(await runPlatformTaskActionApi(t.id, 'cancel'))
        showSuccess('已取消预约')
      },
    })
  }
  function cancelRest(t: PlatformTask): void {
    const sync = t.type === '同步账号'
    confirm({
      title: `取消${storeOf(t)}${t.type}任务？`,
      description: sync
        ? '当前批次处理完后停止，已新建和关联的账号保留'
        : '排队、等待平台和待人工的明细将取消；尚未在平台生成商品的上架记录会撤下',
      confirmText: '取消',
      cancelText: '返回',
      destructive: true,
      onConfirm: async () => {
        replace(await runPlatformTaskActionApi(t.id, 'cancel'))
        showSuccess('已取消')
      },
    })
  }

  return {
    list,
    rows,
    total,
    pageNo,
    loading,
    error,
    now,
    view,
    viewTabs,
    waitingAgent,
    platforms,
    can,
    load,
    poll,
    switchView,
    retry,
    replace,
    cancelSchedule,
    cancelRest,
  }
}
