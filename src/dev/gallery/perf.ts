// A stand-alone entry of the gallery, built on demand by the browser test to measure components
// in production mode. The application's own build never includes it.
import '@fontsource-variable/inter'
import '@fontsource-variable/noto-sans-sc'
import 'element-plus/theme-chalk/base.css'
import '@/app/styles/base.css'
import { createApp, h } from 'vue'
import { createPinia } from 'pinia'
import { ElConfigProvider } from 'element-plus'
import zhCn from 'element-plus/es/locale/lang/zh-cn'
import PerfTable from './PerfTable.vue'

createApp({ render: () => h(ElConfigProvider, { locale: zhCn }, () => h(PerfTable)) })
  .use(createPinia())
  .mount('#app')
