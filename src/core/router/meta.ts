import 'vue-router'
import type { Workspace } from '../identity/types'
import type { HubId } from './table'

declare module 'vue-router' {
  interface RouteMeta {
    public?: boolean
    workspaces?: readonly Workspace[]
    tenantPermission?: string
    platformPermission?: string
    superOnly?: boolean
    settings?: boolean
    settingsHub?: HubId
    title?: string
    /** the menu entry a menu route was registered for */
    menuId?: string
    viewKey?: string
  }
}

export {}
