import { describe, expect, it } from 'vitest'
import { addTab, copyTab, removeTab, replaceTab, startTabs, tabLabel, tabTooltip, type EntryTabsState } from './tabs'

const seqs = (s: EntryTabsState) => s.tabs.map((t) => t.seq)
const selectedSeq = (s: EntryTabsState) => s.tabs.find((t) => t.id === s.selectedId)?.seq

function three(): EntryTabsState {
  let s = startTabs()
  s = addTab(s, null)
  s = addTab(s, null)
  return s
}

describe('entry tabs', () => {
  it('numbers tabs within one opening and never reuses a seq; each tab has its own id and key', () => {
    let s = three()
    s = removeTab(s, s.tabs[2]!.id)
    s = addTab(s, null)
    expect(seqs(s)).toEqual([1, 2, 4])
    expect(selectedSeq(s)).toBe(4)
    const keys = new Set(s.tabs.flatMap((t) => [t.id, t.key]))
    expect(keys.size).toBe(6)
  })

  it('adds with the last tab’s game, type and server only, and copies everything but login and password', () => {
    const s = startTabs()
    const added = addTab(s, { gameId: 'g1', accountType: 't1', serverId: '' })
    expect(added.tabs[1]!.preset).toEqual({ gameId: 'g1', accountType: 't1' })
    const copied = copyTab(s, { gameId: 'g1', loginAccount: 'abc', password: 'pw', uid: '77', attribute_5: ['a'] })
    expect(copied.tabs[1]!.preset).toEqual({ gameId: 'g1', uid: '77', attribute_5: ['a'] })
  })

  it.each([
    // removed index, selected index before, selected seq after
    [1, 1, 3], // the selected middle one: the next is selected
    [2, 2, 2], // the selected last one: the previous is selected
    [0, 2, 3], // another one: the selection stays
  ])('removing tab %i while %i is selected selects seq %i', (removed, selected, after) => {
    let s = three()
    s = { ...s, selectedId: s.tabs[selected]!.id }
    s = removeTab(s, s.tabs[removed]!.id)
    expect(s.tabs).toHaveLength(2)
    expect(selectedSeq(s)).toBe(after)
  })

  it('replacing keeps the seq and the place but gives a new id and key', () => {
    const s = three()
    const old = s.tabs[1]!
    const r = replaceTab({ ...s, selectedId: old.id }, old.id, { loginAccount: 'x' })
    const now = r.tabs[1]!
    expect(now.seq).toBe(2)
    expect(now.id).not.toBe(old.id)
    expect(now.key).not.toBe(old.key)
    expect(now.preset).toEqual({ loginAccount: 'x' })
    expect(r.selectedId).toBe(now.id)
  })

  it.each([
    [{ game: '王者荣耀', account: 'abc', server: 'QQ · 微信区' }, '王者荣耀', 'abc · QQ · 微信区'],
    [{}, '账号3', '未填游戏账号 · 未选账号类型'],
  ])('labels %j', (summary, label, tooltip) => {
    const tab = { id: 'x', key: 'k', preset: {}, seq: 3 }
    expect(tabLabel(tab, summary)).toBe(label)
    expect(tabTooltip(summary)).toBe(tooltip)
  })
})
