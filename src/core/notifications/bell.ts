// The bell: which parts it shows, its badge and label, the to-do rows, and its refresh, which
// keeps only the newest answer.
import { reactive } from 'vue'
import { formatMoney } from '@/core/format'
import { badgeText } from '@/core/shell/menu-tree'
import type { Notice, NoticeList, TodoItem } from './types'

export const BELL_REFRESH_MS = 60_000
export const BELL_KEPT_NOTICES = 20

/** The to-do part is on in the tenant workspace kind for holders of "dashboard.view". */
export function todoPartOn(kind: string, can: (key: string) => boolean): boolean {
  return kind === 'tenant' && can('dashboard.view')
}

/** To-dos that wait for someone: those with a count above 0. */
export function todoNumber(todos: readonly TodoItem[]): number {
  return todos.filter((t) => t.count > 0).length
}

export function badgeNumber(unread: number, todos: readonly TodoItem[], todoOn: boolean): number {
  return Math.max(0, unread) + (todoOn ? todoNumber(todos) : 0)
}

export function bellBadgeText(unread: number, todos: readonly TodoItem[], todoOn: boolean): string {
  return badgeText(badgeNumber(unread, todos, todoOn))
}

export function bellLabel(unread: number, todos: readonly TodoItem[], todoOn: boolean): string {
  if (badgeNumber(unread, todos, todoOn) <= 0) return '通知'
  return `通知，${unread} 条未读，${todoOn ? todoNumber(todos) : 0} 项待办`
}

export type TodoTone = 'orange' | 'pink' | 'yellow' | 'purple' | 'blue' | 'grey'

const TONES: Record<string, TodoTone> = {
  aged: 'orange',
  agentOffline: 'pink',
  problem: 'pink',
  profitPending: 'yellow',
  pushFailed: 'pink',
  storeExpired: 'purple',
  stuck: 'blue',
}

export function todoTone(key: string): TodoTone {
  return TONES[key] ?? 'grey'
}

/** The right-hand figure of a to-do row; the login machine reads as a state. */
export function todoCountText(t: TodoItem): string {
  if (t.key === 'agentOffline') return t.count > 0 ? '离线' : '在线'
  return String(t.count)
}

/** "占用 ¥…" when the to-do carries an amount and a count, both non-zero. */
export function todoAmountText(t: TodoItem): string {
  if (!t.count || t.amount === null || t.amount === undefined || t.amount === '') return ''
  const n = Number(t.amount)
  if (Number.isFinite(n) && n === 0) return ''
  return `占用 ${formatMoney(t.amount)}`
}

export interface BellDeps {
  todoOn(): boolean
  loadTodos(): Promise<TodoItem[]>
  loadNotices(): Promise<NoticeList>
}

export interface BellState {
  todos: TodoItem[]
  unread: number
  items: Notice[]
}

/** Refreshes to-dos then notices; failures keep the last figures, and an overtaken refresh is dropped. */
export function createBell(deps: BellDeps) {
  const state = reactive<BellState>({ todos: [], unread: 0, items: [] })
  let run = 0

  async function refresh(): Promise<void> {
    const mine = ++run
    if (deps.todoOn()) {
      try {
        const todos = await deps.loadTodos()
        if (mine === run) state.todos = todos
      } catch {
        // silent: the bell keeps its last to-dos
      }
    } else {
      state.todos = []
    }
    if (mine !== run) return
    try {
      const list = await deps.loadNotices()
      if (mine !== run) return
      state.unread = list.unread
      state.items = list.items.slice(0, BELL_KEPT_NOTICES)
    } catch {
      // silent: the bell keeps its last numbers
    }
  }

  /** Forgets everything (another user or workspace) and drops answers still under way. */
  function clear(): void {
    run++
    state.todos = []
    state.unread = 0
    state.items = []
  }

  return { state, refresh, clear }
}

export type Bell = ReturnType<typeof createBell>
