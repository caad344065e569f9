// What administration offers other subsystems: the permission matrix and its tenant linkage rule.
export { default as PermissionMatrix } from './roles/PermissionMatrix.vue'
export { catalogKeys, tenantRoleKeys, withoutBasicAbilities } from './roles/matrix'
export { readDataUrl } from './image-file'
