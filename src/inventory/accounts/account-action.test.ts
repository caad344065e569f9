import { afterEach, describe, expect, it } from 'vitest'
import { handleAccountActions, raiseAccountAction } from './account-action'

describe('account actions', () => {
  const stops: (() => void)[] = []
  afterEach(() => stops.splice(0).forEach((s) => s()))

  it('is taken only by a handler that knows its key, and says whether it was', () => {
    const seen: string[] = []
    stops.push(handleAccountActions(['detail', 'edit'], (d) => seen.push(`a:${d.key}`)))
    stops.push(handleAccountActions(['sell'], (d) => seen.push(`b:${d.key}`)))
    expect([raiseAccountAction({ key: 'edit' }), raiseAccountAction({ key: 'sell' }), raiseAccountAction({ key: 'import' })]).toEqual([
      true,
      true,
      false,
    ])
    expect(seen).toEqual(['a:edit', 'b:sell'])
  })

  it('stops handling once told to', () => {
    const stop = handleAccountActions(['detail'], () => {})
    stop()
    expect(raiseAccountAction({ key: 'detail', accountId: 'x' })).toBe(false)
  })
})
