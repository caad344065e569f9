export { default as BusinessForm } from './BusinessForm.vue'
export * from './rules'
export type * from './types'
