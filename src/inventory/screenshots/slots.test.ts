import { describe, expect, it } from 'vitest'
import { byPurpose, memoryScreenshots, movedEarlier, planFiles, type SlotImage } from './slots'

const img = (id: string, purpose: string): SlotImage => ({ id, purpose, src: '' })
const p = (n: number) => ({ data: `d${n}`, mimeType: 'image/png' })

describe('files into a slot', () => {
  it('a single-image slot keeps only the last of three', () => {
    expect(planFiles('cover', [], [p(1), p(2), p(3)])).toEqual({ kind: 'add', images: [p(3)] })
  })
  it('a single-image slot that holds one replaces it with the last', () => {
    const held = [img('a', 'product_detail'), img('c', 'cover')]
    expect(planFiles('cover', held, [p(1), p(2)])).toEqual({ kind: 'replace', target: held[1], image: p(2) })
  })
  it('a multi-image slot adds every file', () => {
    expect(planFiles('product_detail', [img('a', 'product_detail')], [p(1), p(2), p(3)])).toEqual({
      kind: 'add',
      images: [p(1), p(2), p(3)],
    })
  })
  it('nothing prepared does nothing', () => {
    expect(planFiles('cover', [img('c', 'cover')], [])).toEqual({ kind: 'none' })
  })
})

describe('前移', () => {
  const list = [img('d1', 'product_detail'), img('c', 'cover'), img('i', 'internal'), img('d2', 'product_detail')]
  it('swaps with the nearest earlier image of the same purpose across others', () => {
    expect(movedEarlier(list, 'd2')!.map((i) => i.id)).toEqual(['d2', 'c', 'i', 'd1'])
  })
  it('the first of its purpose does not move', () => {
    expect(movedEarlier(list, 'd1')).toBeNull()
    expect(movedEarlier(list, 'i')).toBeNull()
    expect(movedEarlier(list, 'missing')).toBeNull()
  })
})

it('groups received items by purpose in arrival order', () => {
  const items = [
    { purpose: 'game', n: 1 },
    { purpose: 'cover', n: 2 },
    { purpose: 'game', n: 3 },
  ]
  expect(byPurpose(items)).toEqual([
    ['game', [items[0], items[2]]],
    ['cover', [items[1]]],
  ])
})

describe('images of a new account', () => {
  it('add, replace in place, move, remove, and pending in order', async () => {
    const m = memoryScreenshots()
    await m.ops.add('product_detail', [p(1)])
    await m.ops.add('cover', [p(2)])
    await m.ops.add('product_detail', [p(3)])
    const [d1, , d3] = m.state.items
    await m.ops.replace(d1!, p(4))
    expect(m.pending().map((x) => x.data)).toEqual(['d4', 'd2', 'd3'])
    expect(m.state.items[0]!.id).not.toBe(d1!.id)
    await m.ops.move(d3!)
    expect(m.pending().map((x) => x.data)).toEqual(['d3', 'd2', 'd4'])
    await m.ops.remove(m.state.items[1]!)
    expect(m.pending()).toEqual([
      { purpose: 'product_detail', data: 'd3', mimeType: 'image/png' },
      { purpose: 'product_detail', data: 'd4', mimeType: 'image/png' },
    ])
    expect(m.state.items[0]!.src).toBe('data:image/png;base64,d3')
  })
})
