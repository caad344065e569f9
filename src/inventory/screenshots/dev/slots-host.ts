// A bare page holding the screenshot slots of a new account, served by the dev server for the
// browser test of the phone upload.
import { createApp } from 'vue'
import Host from './screenshots-host.vue'

createApp(Host).mount('#app')
