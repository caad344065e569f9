// What administration brings: the roles and people of a company and of the operator, the company
// profile, every user's own settings and the operator's API keys.
import { defineManifest } from '@/core/manifest'

export const adminManifest = defineManifest({
  name: 'admin',
  hubTabs: {
    '/settings/roles': () => import('./roles/RolesView.vue'),
    '/organization': () => import('./organization/OrganizationView.vue'),
    '/users': () => import('./users/UsersView.vue'),
    '/settings/company': () => import('./company/CompanyView.vue'),
    '/settings/profile': () => import('./profile/ProfileView.vue'),
    '/settings/security': () => import('./security/SecurityView.vue'),
    '/settings/devices': () => import('./devices/DevicesView.vue'),
    '/settings/api-keys': () => import('./api-keys/ApiKeysView.vue'),
  },
})
