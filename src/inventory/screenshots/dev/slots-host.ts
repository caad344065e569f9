// A bare page holding the screenshot slots of a new account, served by the dev server (tests/e2e/screenshots-host.html) for the
// browser test of the phone upload.
import { createApp } from 'vue'
import Host from './SlotsHost.vue'

createApp(Host).mount('#app')
