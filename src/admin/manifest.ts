// What administration brings: the roles and people of a company and of the operator.
import { defineManifest } from '@/core/manifest'

export const adminManifest = defineManifest({
  name: 'admin',
  hubTabs: {
    '/settings/roles': () => import('./roles/RolesView.vue'),
    '/organization': () => import('./organization/OrganizationView.vue'),
  },
})
