import type { FixedRoute, ShellPage } from '../manifest'
import type { RouteComponent } from 'vue-router'

export type LazyComponent = RouteComponent | (() => Promise<RouteComponent | { default: RouteComponent }>)

/** One screen behind a view key. */
export interface ViewDefinition {
  title: string
  component?: LazyComponent
}

/** View key -> screen. Keys without a screen still name a policy (the settings hubs use them). */
export type ViewRegistry = Readonly<Record<string, ViewDefinition>>

/** The screens of the fixed routes, supplied by the composition root from the manifests. */
export interface FixedScreens {
  shell: LazyComponent
  /** routes outside the shell (the sign-in pages among them) */
  routes: readonly FixedRoute[]
  shellPages?: readonly ShellPage[]
  /** settings-hub tab path -> screen */
  settings?: Readonly<Record<string, LazyComponent>>
}
