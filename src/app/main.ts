import '@fontsource-variable/inter'
import 'element-plus/theme-chalk/base.css'
import '@/core/styles/tokens.css'
import './styles/base.css'
import { computed, createApp, h, watchEffect } from 'vue'
import { createPinia } from 'pinia'
import { createRouter, createWebHistory } from 'vue-router'
import App from './App.vue'
import { markPlatform } from '@/core/host'
import { followRouteWithWindow } from '@/core/host/layout'
import { followTitle } from '@/core/host/title'
import { combineManifests } from '@/core/manifest'
import { fixedRoutes } from '@/core/router'
import { SEARCH_RESULT_PATHS } from '@/core/search/open'
import { createSession } from '@/core/session'
import { setProductBrand, setShellSlot } from '@/core/shell/header-slots'
import { usePageTabsStore } from '@/core/shell/tabs'
import { usePlatformProfileStore } from '@/signin/profile'
import { startStatusCheck } from '@/signin/login/status-check'
import { startUpdates } from '@/core/update'
import { loadCjkWebFontWhereMissing } from './fonts'
import { MANIFESTS } from './manifests'
import { placeholder } from './views'

markPlatform()
// the sign-in form waits for the service's answer: ask now, while the page's code still loads
if (window.location.pathname === '/login') startStatusCheck()
void loadCjkWebFontWhereMissing()
const startedOnPhonePage = window.location.pathname.startsWith('/m/')

const wiring = combineManifests(MANIFESTS, placeholder)
for (const [name, component] of Object.entries(wiring.slots)) setShellSlot(name as keyof typeof wiring.slots, component)

const pinia = createPinia()
const screens = {
  shell: () => import('@/core/shell/ShellLayout.vue'),
  routes: wiring.routes,
  shellPages: wiring.shellPages,
  settings: wiring.hubTabs,
}
const router = createRouter({ history: createWebHistory(), routes: fixedRoutes(screens, placeholder) })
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
app.provide(SEARCH_RESULT_PATHS, wiring.searchResults)
startUpdates(pinia)
const pageTabs = usePageTabsStore(pinia)
createSession({
  router,
  registry: wiring.registry,
  shellPages: wiring.shellPages,
  routeRules: wiring.routeRules,
  pending: () => pageTabs,
})
app.use(router)

const profile = usePlatformProfileStore(pinia)
void profile.load()
followTitle(router, () => profile.name)
watchEffect(() => setProductBrand({ name: profile.name }))
void router.isReady().then(() => followRouteWithWindow(router))
app.mount('#app')
