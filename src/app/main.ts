import '@fontsource-variable/inter'
import '@fontsource-variable/noto-sans-sc'
import 'element-plus/theme-chalk/base.css'
import './styles/base.css'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import { createRouter, createWebHistory } from 'vue-router'
import App from './App.vue'
import { markPlatform } from '@/core/host'

markPlatform()
const router = createRouter({
  history: createWebHistory(),
  routes: [{ path: '/:pathMatch(.*)*', component: { render: () => null } }],
})
createApp(App).use(createPinia()).use(router).mount('#app')
