import type { ComputedRef, InjectionKey, Ref } from 'vue'
import type { Workspace } from '@/core/identity/types'
import type { MenuNode } from './menu-tree'

/** What the shell shares with its parts and with the page frame of every screen inside it. */
export interface ShellContext {
  tree: ComputedRef<MenuNode[]>
  kind: ComputedRef<Workspace>
  canVisit(path: string): boolean
  collapsed: Ref<boolean>
  toggleSidebar(): void
  openShortcuts(): void
}

export const SHELL_CONTEXT: InjectionKey<ShellContext> = Symbol('shell-context')
