import { describe, expect, it } from 'vitest'
import { changeMood, formatMetric, metricChange, previousTitle } from './metrics'

describe('formatMetric', () => {
  it.each([
    [null, 'money', '—'],
    [undefined, 'count', '—'],
    ['', 'rate', '—'],
    ['abc', 'money', 'abc'],
    [1234.5, 'money', '¥1,234.50'],
    ['180', 'money', '¥180.00'],
    [-12.345, 'money', '¥-12.35'],
    [0.1234, 'rate', '12.34%'],
    ['0', 'rate', '0.00%'],
    [12.34, 'days', '12.3'],
    [1234567, 'count', '1,234,567'],
    [0, 'count', '0'],
  ])('%j as %s is %j', (v, kind, want) => expect(formatMetric(v, kind)).toBe(want))
})

describe('metricChange', () => {
  it.each([
    [120, 100, 'count', { text: '+20.0%', trend: 1 }],
    ['80.00', '100.00', 'money', { text: '-20.0%', trend: -1 }],
    [-50, -100, 'money', { text: '+50.0%', trend: 1 }],
    [100, 100, 'count', { text: '+0.0%', trend: 0 }],
    [5, 0, 'count', null],
    [5, 0, 'money', null],
    [null, 3, 'count', null],
    [3, 'x', 'count', null],
    [0.3625, 0.35, 'rate', { text: '+1.25 个百分点', trend: 1 }],
    [0.2, 0, 'rate', { text: '+20.00 个百分点', trend: 1 }],
    [0.1, 0.25, 'rate', { text: '-15.00 个百分点', trend: -1 }],
    [0.25, 0.25, 'rate', { text: '+0.00 个百分点', trend: 0 }],
  ])('%j against %j (%s)', (v, p, kind, want) => expect(metricChange(v, p, kind)).toEqual(want))

  it('judges a rise good, or bad for an inverse metric, and zero neutral', () => {
    const up = metricChange(2, 1)
    expect([changeMood(up), changeMood(up, true), changeMood(metricChange(1, 1)), changeMood(null)]).toEqual(['good', 'bad', 'neutral', 'neutral'])
  })

  it('titles the previous value with its unit only when there is one', () => {
    expect(previousTitle(12, 'count', '个')).toBe('上一周期 12 个')
    expect(previousTitle(null, 'count', '个')).toBe('上一周期 —')
    expect(previousTitle('3.5', 'money')).toBe('上一周期 ¥3.50')
  })
})
