import '@fontsource-variable/inter'
import 'element-plus/theme-chalk/base.css'
import './styles/base.css'
import { computed, createApp, h, watchEffect } from 'vue'
import { createPinia } from 'pinia'
import { createRouter, createWebHistory } from 'vue-router'
import App from './App.vue'
import { markPlatform } from '@/core/host'
import { followRouteWithWindow } from '@/core/host/layout'
import { followTitle } from '@/core/host/title'
import { fixedRoutes } from '@/core/router'
import { createSession } from '@/core/session'
import { setProductBrand } from '@/core/shell/header-slots'
import { usePageTabsStore } from '@/core/shell/tabs'
import { usePlatformProfileStore } from '@/signin/profile'
import { startUpdates } from '@/core/update'
import { loadCjkWebFontWhereMissing } from './fonts'
import { FIXED_SCREENS, VIEW_REGISTRY, placeholder } from './views'
import './header-features'

markPlatform()
void loadCjkWebFontWhereMissing()
const startedOnPhonePage = window.location.pathname.startsWith('/m/')

const pinia = createPinia()
const router = createRouter({ history: createWebHistory(), routes: fixedRoutes(FIXED_SCREENS, placeholder) })
// The component gallery exists only in development builds.
if (import.meta.env.DEV) {
  router.addRoute({ path: '/__gallery', meta: { public: true }, component: () => import('@/dev/gallery/GalleryView.vue') })
}
const app = createApp({
  setup() {
    const profile = usePlatformProfileStore()
    const name = computed(() => profile.name)
    return () => h(App, { productName: name.value, startedOnPhonePage })
  },
})
app.use(pinia)
startUpdates(pinia)
const pageTabs = usePageTabsStore(pinia)
createSession({ router, registry: VIEW_REGISTRY, pending: () => pageTabs })
app.use(router)

const profile = usePlatformProfileStore(pinia)
void profile.load()
followTitle(router, () => profile.name)
watchEffect(() => setProductBrand({ name: profile.name }))
void router.isReady().then(() => followRouteWithWindow(router))
app.mount('#app')
