import { describe, expect, it } from 'vitest'
import { departmentTree, withSubDepartments, type TreeNode } from './tree'

const d = (id: string, parentId = '', sortOrder?: number) => ({ id, name: id, parentId, enabled: true, sortOrder })
const shape = (nodes: TreeNode[]): unknown => nodes.map((n) => [n.department.id, n.count, shape(n.children)])

describe('department tree', () => {
  it('orders by sort order then id, counts people with sub-departments, and shows the unreachable at the top', () => {
    const departments = [d('b', '', 2), d('a', '', 2), d('z', '', 1), d('a1', 'a'), d('a11', 'a1'), d('lost', 'gone'), d('c1', 'c2'), d('c2', 'c1')]
    const people = [{ departmentId: 'a11' }, { departmentId: 'a1' }, { departmentId: 'a' }, { departmentId: '' }, { departmentId: 'c2' }]
    expect(shape(departmentTree(departments, people))).toEqual([
      ['z', 0, []],
      ['a', 3, [['a1', 2, [['a11', 1, []]]]]],
      ['b', 0, []],
      ['c1', 1, [['c2', 1, []]]],
      ['lost', 0, []],
    ])
  })

  it('finds every department below one, at any depth, and survives a cycle', () => {
    const departments = [d('a'), d('a1', 'a'), d('a11', 'a1'), d('b'), d('x', 'y'), d('y', 'x')]
    expect([...withSubDepartments(departments, 'a')].sort()).toEqual(['a', 'a1', 'a11'])
    expect([...withSubDepartments(departments, 'x')].sort()).toEqual(['x', 'y'])
  })
})
