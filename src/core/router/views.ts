import type { RouteComponent } from 'vue-router'

export type LazyComponent = RouteComponent | (() => Promise<RouteComponent | { default: RouteComponent }>)

/** One screen behind a view key. */
export interface ViewDefinition {
  title: string
  component?: LazyComponent
}

/** View key -> screen. Keys without a screen still name a policy (the settings hubs use them). */
export type ViewRegistry = Readonly<Record<string, ViewDefinition>>

/** The screens of the fixed routes, supplied by the composition root. */
export interface FixedScreens {
  shell: LazyComponent
  login: LazyComponent
  register: LazyComponent
  selectWorkspace: LazyComponent
  changeCredentials: LazyComponent
  noAccess: LazyComponent
  phoneUpload: LazyComponent
  accountEntry: LazyComponent
  /** settings-hub tab path -> screen */
  settings: Readonly<Record<string, LazyComponent>>
}
