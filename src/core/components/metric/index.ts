export { default as MetricStrip } from './MetricStrip.vue'
export type { MetricItem } from './MetricStrip.vue'
