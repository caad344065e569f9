import { watch, type WatchStopHandle } from 'vue'
import type { Router } from 'vue-router'

export const PRODUCT_NAME = '晴川号商工作台'

/** Keeps the document title on the product name; phone pages set their own. */
export function followTitle(router: Router, name: () => string, doc: Document = document): WatchStopHandle {
  return watch(
    [() => name(), () => router.currentRoute.value.path],
    ([n, path]) => {
      if (path.startsWith('/m/')) return
      doc.title = n || PRODUCT_NAME
    },
    { immediate: true },
  )
}
