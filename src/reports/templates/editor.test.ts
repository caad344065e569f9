import { afterEach, describe, expect, it, vi } from 'vitest'
import { Editor } from '@tiptap/vue-3'
import { plainText } from '@/core/notifications/rich'
import type { RichNode } from '@/core/notifications/types'
import { bodyExtensions, titleExtensions } from './editor'

const editors: Editor[] = []
function make(kind: 'body' | 'title', content: RichNode): Editor {
  const e = new Editor({ extensions: kind === 'body' ? bodyExtensions() : titleExtensions(), content })
  editors.push(e)
  return e
}
afterEach(() => {
  editors.splice(0).forEach((e) => e.destroy())
  vi.useRealTimers()
})

const para = (...content: RichNode[]): RichNode => ({ type: 'doc', content: [{ type: 'paragraph', content }] })
const text = (t: string): RichNode => ({ type: 'text', text: t })
const plain = (e: Editor) => plainText(e.getJSON() as RichNode)

describe('template editors', () => {
  it('removes a variable chip whole with Backspace before it and Delete after it', () => {
    const e = make('body', para(text('ab'), { type: 'salesAmount' }, text('c')))
    expect(plain(e)).toBe('ab{salesAmount}c')
    e.commands.setTextSelection(4) // after the chip (1 + "ab" + chip)
    e.commands.keyboardShortcut('Backspace')
    expect(plain(e)).toBe('abc')

    const d = make('title', para(text('x'), { type: 'reportName' }))
    d.commands.setTextSelection(2) // before the chip
    d.commands.keyboardShortcut('Delete')
    expect(plain(d)).toBe('x')
  })

  it('inserts a variable as one atom node kept in the document', () => {
    const e = make('body', para(text('销售额：')))
    e.commands.setTextSelection(5)
    e.commands.insertContent({ type: 'salesAmount' })
    expect(e.getJSON().content?.[0]?.content?.[1]).toEqual({ type: 'salesAmount' })
    expect(plain(e)).toBe('销售额：{salesAmount}')
  })

  it('undoes edits made within 500 ms as one step', () => {
    vi.useFakeTimers()
    const e = make('body', para(text('x')))
    e.commands.setTextSelection(2)
    e.commands.insertContent('a')
    vi.advanceTimersByTime(200)
    e.commands.insertContent('b')
    vi.advanceTimersByTime(700)
    e.commands.insertContent('c')
    e.commands.undo()
    expect(plain(e)).toBe('xab')
    e.commands.undo()
    expect(plain(e)).toBe('x')
  })

  it('keeps the title on one line whatever Enter is pressed with', () => {
    const e = make('title', para(text('标题')))
    e.commands.setTextSelection(2)
    for (const key of ['Enter', 'Shift-Enter']) e.commands.keyboardShortcut(key)
    expect(e.getJSON().content).toHaveLength(1)
    expect(plain(e)).toBe('标题')
    // the body editor does split lines
    const b = make('body', para(text('正文')))
    b.commands.setTextSelection(2)
    b.commands.keyboardShortcut('Enter')
    expect(b.getJSON().content).toHaveLength(2)
  })
})
