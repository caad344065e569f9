import { afterEach, describe, expect, it } from 'vitest'
import { CONTINUOUS_KEY, dialogAbove, isSaveKey, readContinuous, writeContinuous } from './keys'

const key = (over: Partial<Parameters<typeof isSaveKey>[0]>) => ({ key: 'Enter', metaKey: false, ctrlKey: false, ...over })

describe('entry dialog keys', () => {
  it.each([
    [key({ ctrlKey: true }), false, true],
    [key({ metaKey: true }), true, true],
    [key({ metaKey: true }), false, false],
    [key({ ctrlKey: true }), true, false],
    [key({ ctrlKey: true, isComposing: true }), false, false],
    [key({ ctrlKey: true, keyCode: 229 }), false, false],
    [key({ key: 'a', ctrlKey: true }), false, false],
    [key({}), false, false],
  ])('%j on mac=%s saves: %s', (e, mac, saves) => {
    expect(isSaveKey(e, mac)).toBe(saves)
  })

  it('remembers "连续创建", on unless switched off, and survives a broken storage', () => {
    const data = new Map<string, string>()
    const storage = { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) }
    expect(readContinuous(storage)).toBe(true)
    writeContinuous(false, storage)
    expect(data.get(CONTINUOUS_KEY)).toBe('false')
    expect(readContinuous(storage)).toBe(false)
    writeContinuous(true, storage)
    expect(readContinuous(storage)).toBe(true)
    const broken = { getItem: () => { throw new Error('denied') }, setItem: () => { throw new Error('full') } }
    expect(readContinuous(broken)).toBe(true)
    expect(() => writeContinuous(false, broken)).not.toThrow()
  })
})

describe('a dialog above the entry dialog', () => {
  afterEach(() => (document.body.innerHTML = ''))

  it.each([
    ['only the entry itself', '', false],
    ['a question', '<div role="alertdialog"></div>', true],
    ['a hidden question', '<div style="display:none"><div role="alertdialog"></div></div>', false],
    ['the phone upload dialog', '<div class="el-overlay"><div class="el-dialog"></div></div>', true],
  ])('%s: %s', (_name, extra, above) => {
    document.body.innerHTML = `<div class="el-overlay"><div class="el-dialog qc-entry"></div></div>${extra}`
    expect(dialogAbove(document.querySelector('.qc-entry'))).toBe(above)
  })
})
