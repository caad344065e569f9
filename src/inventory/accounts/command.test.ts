import { describe, expect, it } from 'vitest'
import { fitCount, moveHighlight, parseRange, splitCodes, suggestions, type SuggestionSource } from './command'

describe('parseRange', () => {
  it.each([
    ['100-500', { min: '100', max: '500' }],
    ['200+', { min: '200' }],
    ['-300', { max: '300' }],
    ['100到500', { min: '100', max: '500' }],
    ['100 ～ 500', { min: '100', max: '500' }],
    ['100~500', { min: '100', max: '500' }],
    ['10.5至20', { min: '10.5', max: '20' }],
    ['100-', { min: '100' }],
    ['  50 - 50 ', { min: '50', max: '50' }],
  ])('%s reads as a range', (text, range) => {
    expect(parseRange(text)).toEqual(range)
  })

  it.each(['500-100', '-', 'abc', '100', '1-2-3', '12a-5', '+200', '1.-2'])('%s is no range', (text) => {
    expect(parseRange(text)).toBeNull()
  })
})

describe('splitCodes', () => {
  it('splits on spaces, commas and newlines and drops repeats', () => {
    expect(splitCodes(' PX001, PX002，PX003\nPX004\r\n\tPX001  ')).toEqual(['PX001', 'PX002', 'PX003', 'PX004'])
    expect(splitCodes(' \n ')).toEqual([])
  })
})

const source: SuggestionSource = {
  ranges: [
    { label: '报价', fields: ['minPrice', 'maxPrice'] },
    { label: '出售价', fields: ['minSalePrice', 'maxSalePrice'] },
  ],
  cascades: [
    {
      label: '游戏',
      nodes: [
        { path: ['王者荣耀'], values: { gameId: 'g1' } },
        { path: ['王者荣耀', '安卓QQ'], values: { gameId: 'g1', accountType: 'AQ' } },
        { path: ['和平精英'], values: { gameId: 'g2' } },
      ],
    },
  ],
  selects: [
    { label: '实名状态', field: 'realNameStatus', options: [{ value: '可二次', label: '可二次' }, { value: '不可二次', label: '不可二次' }] },
  ],
}

describe('suggestions', () => {
  it('offers one entry per number range, setting both bounds, then the search entry', () => {
    const s = suggestions('100-500', source)
    expect(s.map((x) => x.label)).toEqual(['报价 100 ~ 500', '出售价 100 ~ 500', '编号、手机号、UID、账号、标题含「100-500」'])
    expect(s[0]!.values).toEqual({ minPrice: '100', maxPrice: '500' })
  })

  it('writes one-sided ranges as chips do and clears the other bound', () => {
    expect(suggestions('200+', source)[0]).toMatchObject({ label: '报价 ≥ 200', values: { minPrice: '200' }, clears: ['maxPrice'] })
    expect(suggestions('-300', source)[0]).toMatchObject({ label: '报价 ≤ 300', values: { maxPrice: '300' }, clears: ['minPrice'] })
    expect(suggestions('500-100', source).map((x) => x.group)).toEqual(['搜索'])
  })

  it('matches cascade nodes by their own label with the full path, and select options', () => {
    const s = suggestions('qq', source)
    expect(s[0]).toMatchObject({ group: '游戏', label: '王者荣耀 / 安卓QQ', values: { gameId: 'g1', accountType: 'AQ' } })
    const real = suggestions('二次', source).filter((x) => x.group === '实名状态')
    expect(real.map((x) => x.values.realNameStatus)).toEqual(['可二次', '不可二次'])
    // a game alone clears a previously chosen account type
    expect(suggestions('和平', source)[0]!.clears).toEqual(['accountType'])
  })

  it('cuts to ten entries before the search entry', () => {
    const many: SuggestionSource = {
      ranges: [],
      cascades: [],
      selects: Array.from({ length: 5 }, (_, i) => ({
        label: `项${i}`,
        field: `f${i}`,
        options: ['甲1', '甲2', '甲3', '甲4'].map((o) => ({ value: o, label: o })),
      })),
    }
    const s = suggestions('甲', many)
    expect(s).toHaveLength(11)
    expect(s[10]!.group).toBe('搜索')
    expect(s.filter((x) => x.group === '项0')).toHaveLength(3)
  })
})

describe('moveHighlight', () => {
  it('cycles both ways', () => {
    expect([moveHighlight(-1, 3, 1), moveHighlight(2, 3, 1), moveHighlight(0, 3, -1), moveHighlight(-1, 3, -1), moveHighlight(0, 0, 1)]).toEqual([
      0, 0, 2, 2, -1,
    ])
  })
})

describe('fitCount', () => {
  it.each([
    [[50, 50, 50], 200, 3],
    [[50, 50, 50], 150, 2],
    [[50, 50, 50], 100, 1],
    [[50, 50, 50], 60, 0],
    [[120], 100, 0],
    [[], 10, 0],
  ])('chips %j in %i px show %i', (widths, available, shown) => {
    // gap 4, "+N" chip 30 wide
    expect(fitCount(widths, available, 4, 30)).toBe(shown)
  })
})
