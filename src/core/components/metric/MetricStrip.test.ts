import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import MetricStrip from './MetricStrip.vue'

const items = [
  { key: 'stock', label: '在库', value: 128, unit: '个', note: '未售出的账号' },
  { key: 'sold', label: '本月成交', value: null },
]

describe('MetricStrip', () => {
  it.each([
    [{}, ['128个', '—']],
    [{ loading: true }, ['…', '…']],
    [{ error: new Error('x'), loading: true }, ['—', '—']],
  ])('with %j shows %j', (state, values) => {
    const w = mount(MetricStrip, { props: { items, label: '库存概览', ...state } })
    expect(w.findAll('.qc-metric__figure').map((f) => f.text())).toEqual(values)
    expect(w.attributes('aria-label')).toBe('库存概览')
  })

  it('lays out cards in equal columns, or a wrapping line when compact', () => {
    const full = mount(MetricStrip, { props: { items } })
    expect(full.attributes('style')).toContain('repeat(2, minmax(0, 1fr))')
    const compact = mount(MetricStrip, { props: { items, compact: true } })
    expect(compact.classes()).toContain('qc-metrics--compact')
    expect(compact.attributes('style')).toBeUndefined()
    expect(compact.find('.qc-metric__label').attributes('title')).toBe('未售出的账号')
  })
})
