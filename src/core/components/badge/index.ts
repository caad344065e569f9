export { default as StatusBadge } from './StatusBadge.vue'
export type { StatusTone } from './tones'
