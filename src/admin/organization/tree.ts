// The department tree: top departments, children by sort order then id, departments that cannot be
// reached from the top shown as extra top ones; people counted with every sub-department.
export interface DepartmentLike {
  id: string
  name: string
  parentId: string
  enabled: boolean
  sortOrder?: number
}

export interface TreeNode<D extends DepartmentLike = DepartmentLike> {
  department: D
  children: TreeNode<D>[]
  count: number
}

const byOrder = (a: DepartmentLike, b: DepartmentLike) =>
  (a.sortOrder ?? 0) - (b.sortOrder ?? 0) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)

export function departmentTree<D extends DepartmentLike>(departments: D[], people: { departmentId: string }[]): TreeNode<D>[] {
  const own = new Map<string, number>()
  for (const p of people) if (p.departmentId) own.set(p.departmentId, (own.get(p.departmentId) ?? 0) + 1)
  const children = new Map<string, D[]>()
  for (const d of departments) children.set(d.parentId, [...(children.get(d.parentId) ?? []), d])
  const placed = new Set<string>()
  const build = (d: D): TreeNode<D> => {
    placed.add(d.id)
    const kids = (children.get(d.id) ?? []).filter((c) => !placed.has(c.id)).sort(byOrder).map(build)
    return { department: d, children: kids, count: (own.get(d.id) ?? 0) + kids.reduce((n, k) => n + k.count, 0) }
  }
  const roots = (children.get('') ?? []).sort(byOrder).map(build)
  for (const d of [...departments].sort(byOrder)) if (!placed.has(d.id)) roots.push(build(d))
  return roots
}

/** The department and every department below it. */
export function withSubDepartments(departments: DepartmentLike[], id: string): Set<string> {
  const set = new Set([id])
  let grew = true
  while (grew) {
    grew = false
    for (const d of departments)
      if (!set.has(d.id) && set.has(d.parentId)) {
        set.add(d.id)
        grew = true
      }
  }
  return set
}
