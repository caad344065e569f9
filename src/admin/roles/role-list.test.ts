import { describe, expect, it } from 'vitest'
import { keptSelection, movedOrder } from './role-list'

const roles = ['a', 'b', 'c'].map((id) => ({ id, name: id, description: '', enabled: true }))

describe('role list', () => {
  it.each([
    ['first up', 'a', -1, null],
    ['last down', 'c', 1, null],
    ['middle up', 'b', -1, ['b', 'a', 'c']],
    ['first down', 'a', 1, ['b', 'a', 'c']],
    ['unknown role', 'z', 1, null],
  ] as const)('moving the %s', (_, id, delta, order) => {
    expect(movedOrder(roles, id, delta)).toEqual(order)
  })

  it('keeps the selection while the role exists, else returns to the administrator', () => {
    expect(keptSelection('b', roles)).toBe('b')
    expect(keptSelection('gone', roles)).toBe('tenant_admin')
  })
})
