import { describe, expect, it } from 'vitest'
import { exportFields } from './exporting'

describe('export fields', () => {
  it('joins chosen keys in column order, drops cost without the right, and says none when empty', () => {
    expect(exportFields(['sellingPrice', 'uid', 'costPrice'], true)).toBe('uid,costPrice,sellingPrice')
    expect(exportFields(['costPrice'], false)).toBe('none')
    expect(exportFields([], true)).toBe('none')
  })
})
