// The layers of src/ (src/README.md): core knows no subsystem and not the composition root; a
// subsystem reaches another only through what that one offers (its api.ts, types.ts or index.ts),
// never its screens, and never the composition root. Every way a module is named is checked: imports,
// re-exports, import() and the test runner's vi.mock/vi.importActual, by alias or relative path.
import path from 'node:path'

export const SUBSYSTEMS = ['signin', 'inventory', 'catalogue', 'channels', 'reports', 'admin', 'operator']
const OFFERED = /^(api|types|index)(\.ts)?$/
const MOCKS = new Set(['mock', 'doMock', 'unmock', 'doUnmock', 'importActual', 'importMock'])

// The module's path inside src/ ('inventory/accounts/AccountsView.vue'), or null for a package.
function target(spec, file, src) {
  if (spec.startsWith('@/')) return spec.slice(2)
  if (!spec.startsWith('.')) return null
  const inSrc = path.relative(src, path.resolve(path.dirname(file), spec)).split(path.sep).join('/')
  return inSrc.startsWith('..') ? null : inSrc
}

// Why importing `spec` from `file` breaks the layers, or null.
export function layerViolation(spec, file, src) {
  const from = path.relative(src, file).split(path.sep)
  const to = target(spec, file, src)
  if (from.length < 2 || to === null) return null
  const [fromTop] = from
  const [toTop, ...rest] = to.split('/')
  if (fromTop === 'core' && [...SUBSYSTEMS, 'app', 'dev'].includes(toTop))
    return 'core imports no subsystem and not the composition root'
  if (!SUBSYSTEMS.includes(fromTop)) return null
  if (toTop === 'app') return 'a subsystem does not import the composition root'
  if (toTop === fromTop) return null
  if (!spec.startsWith('@/')) return "reach another top folder by '@/…'"
  if (SUBSYSTEMS.includes(toTop) && rest.length > 0 && !OFFERED.test(rest.join('/')))
    return "another subsystem is reached only through its api.ts, types.ts or index.ts ('@/<subsystem>')"
  return null
}

export const layersPlugin = {
  rules: {
    imports: {
      meta: { type: 'problem', schema: [] },
      create(context) {
        const src = path.join(context.cwd, 'src')
        const check = (node) => {
          if (node?.type !== 'Literal' || typeof node.value !== 'string') return
          const why = layerViolation(node.value, context.filename, src)
          if (why) context.report({ node, message: `'${node.value}': ${why}` })
        }
        return {
          ImportDeclaration: (n) => check(n.source),
          ExportNamedDeclaration: (n) => check(n.source),
          ExportAllDeclaration: (n) => check(n.source),
          ImportExpression: (n) => check(n.source),
          CallExpression: (n) => {
            const c = n.callee
            if (c.type === 'MemberExpression' && c.object.name === 'vi' && MOCKS.has(c.property.name)) check(n.arguments[0])
          },
        }
      },
    },
  },
}
