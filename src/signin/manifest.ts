// What sign-in brings: the pages before the workspace (sign-in, registration, the forced
// credential change, the workspace choice) and the page of a user without access.
import { defineManifest } from '@/core/manifest'

export const signinManifest = defineManifest({
  name: 'signin',
  routes: [
    { path: '/login', name: 'login', component: () => import('./login/LoginView.vue') },
    { path: '/register', name: 'register', component: () => import('./register/RegisterView.vue'), public: true },
    { path: '/select-workspace', component: () => import('./workspace/SelectWorkspaceView.vue') },
    { path: '/change-initial-credentials', component: () => import('./credentials/ChangeCredentialsView.vue') },
    { path: '/no-access', component: () => import('./noaccess/NoAccessView.vue') },
  ],
})
