// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest'
import { isEntryShortcut, otherDialogOpen } from './shortcut'

const alt = (over: Partial<Parameters<typeof isEntryShortcut>[0]> = {}) => ({
  key: 'n', code: 'KeyN', altKey: true, metaKey: false, ctrlKey: false, shiftKey: false, ...over,
})

describe('Alt+N', () => {
  it.each([
    [alt(), true],
    [alt({ key: '˜' }), true], // Option+N on a Mac types a dead key
    [alt({ code: '', key: 'N' }), true],
    [alt({ ctrlKey: true }), false],
    [alt({ metaKey: true }), false],
    [alt({ shiftKey: true }), false],
    [alt({ isComposing: true }), false],
    [alt({ keyCode: 229 }), false],
    [alt({ altKey: false }), false],
    [alt({ key: 'm', code: 'KeyM' }), false],
  ])('%j opens: %s', (e, opens) => {
    expect(isEntryShortcut(e)).toBe(opens)
  })

  afterEach(() => (document.body.innerHTML = ''))

  it.each([
    ['<div class="el-overlay"><div role="dialog" aria-modal="true"></div></div>', true],
    ['<div class="el-overlay" style="display: none"><div role="dialog" aria-modal="true"></div></div>', false],
    ['<div style="display:none"><div role="alertdialog"></div></div>', false],
    ['<div role="alertdialog"></div>', true],
    ['<div class="el-popper"></div>', false],
  ])('%s counts as another dialog: %s', (html, open) => {
    document.body.innerHTML = html
    expect(otherDialogOpen()).toBe(open)
  })
})
