/// <reference types="vite/client" />

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}

interface ImportMetaEnv {
  /** The service's base address; "/api/v1" on the interface's own origin when unset. */
  readonly VITE_API_BASE?: string
  readonly VITE_APP_VERSION?: string
}
