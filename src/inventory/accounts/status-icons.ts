// The flow status icons of badges: drawn here so every font and platform shows the same marks.
import { h, type VNode } from 'vue'

export type FlowIcon = 'up' | 'check' | 'cart' | 'buoy' | 'dashed'

const BY_STATUS: Record<string, FlowIcon> = { 待上架: 'up', 已上架: 'check', 出售中: 'cart', 已售出: 'check', 售后中: 'buoy' }

export function flowIconOf(status: string | undefined): FlowIcon {
  return (status && BY_STATUS[status]) || 'dashed'
}

const stroke = { fill: 'none', stroke: 'currentColor', 'stroke-width': 1.6, 'stroke-linecap': 'round', 'stroke-linejoin': 'round' }

const SHAPES: Record<FlowIcon, () => VNode[]> = {
  up: () => [h('circle', { cx: 8, cy: 8, r: 6.5 }), h('path', { d: 'M8 11.5V5M5.2 7.6 8 4.8l2.8 2.8' })],
  check: () => [h('path', { d: 'M3 8.4 6.5 12 13 4.8' })],
  cart: () => [
    h('path', { d: 'M1.5 2.5h2l1.6 7.5h7l1.4-5.5H4.2' }),
    h('circle', { cx: 6.2, cy: 13, r: 1 }),
    h('circle', { cx: 11.6, cy: 13, r: 1 }),
  ],
  buoy: () => [
    h('circle', { cx: 8, cy: 8, r: 6.5 }),
    h('circle', { cx: 8, cy: 8, r: 2.6 }),
    h('path', { d: 'M3.4 3.4l2.8 2.8M12.6 3.4 9.8 6.2M3.4 12.6l2.8-2.8M12.6 12.6 9.8 9.8' }),
  ],
  dashed: () => [h('circle', { cx: 8, cy: 8, r: 6.5, 'stroke-dasharray': '2.4 2' })],
}

export function flowIcon(status: string | undefined): VNode {
  const icon = flowIconOf(status)
  return h(
    'svg',
    { class: 'qc-inv-flow-icon', viewBox: '0 0 16 16', width: 12, height: 12, 'aria-hidden': 'true', 'data-icon': icon, ...stroke },
    SHAPES[icon](),
  )
}
