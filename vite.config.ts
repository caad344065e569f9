import { readFileSync } from 'node:fs'
import { readdir, readFile, writeFile } from 'node:fs/promises'
import { join } from 'node:path'
import { fileURLToPath, URL } from 'node:url'
import { promisify } from 'node:util'
import { brotliCompress, constants as zlib, gzip } from 'node:zlib'
import { defineConfig, type Plugin } from 'vite'
import vue from '@vitejs/plugin-vue'
import AutoImport from 'unplugin-auto-import/vite'
import Components from 'unplugin-vue-components/vite'
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers'

// The generated declaration files are written by builds and the dev server only: a test run
// sees just the files it touches and would shrink them.
const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string }

// Writes brotli and gzip forms beside each text file of the build, so the service sends stored
// bytes instead of compressing on every request (the host embeds only the plain files).
function precompress(outDir: string): Plugin {
  const br = promisify(brotliCompress)
  const gz = promisify(gzip)
  return {
    name: 'qc-precompress',
    apply: 'build',
    async closeBundle() {
      const files = (await readdir(outDir, { recursive: true })).filter((f) => /\.(js|css|html|svg|json)$/.test(f))
      await Promise.all(
        files.map(async (f) => {
          const path = join(outDir, f)
          const plain = await readFile(path)
          if (plain.length < 256) return
          const packed = [
            [await br(plain, { params: { [zlib.BROTLI_PARAM_QUALITY]: 11, [zlib.BROTLI_PARAM_SIZE_HINT]: plain.length } }), '.br'],
            [await gz(plain, { level: 9 }), '.gz'],
          ] as const
          for (const [bytes, suffix] of packed) if (bytes.length < plain.length) await writeFile(path + suffix, bytes)
        }),
      )
    },
  }
}

const outDir = 'build/ui'

// Lists each chunk of the build with the packages and source folders it holds, for
// `npm run measure:first-load` (kept beside the build, not in it).
function chunkReport(file: string): Plugin {
  return {
    name: 'qc-chunk-report',
    apply: 'build',
    async generateBundle(_options, bundle) {
      const report: Record<string, Record<string, number>> = {}
      for (const out of Object.values(bundle)) {
        if (out.type !== 'chunk') continue
        const parts: Record<string, number> = {}
        for (const [id, m] of Object.entries(out.modules)) {
          const pkg = id.includes('qc-icon:') ? '@element-plus/icons-vue' : /node_modules\/((?:@[^/]+\/)?[^/]+)/.exec(id)?.[1]
          const src = /\/src\/((?:[^/]+\/)?[^/]+)\//.exec(id)?.[1]
          const key = pkg ?? (src ? `src/${src}` : id.replace(/^.*\//, ''))
          parts[key] = (parts[key] ?? 0) + m.renderedLength
        }
        report[out.fileName] = parts
      }
      await writeFile(file, JSON.stringify(report, null, 1))
    },
  }
}

// The icon package is one module holding every icon: whichever icons any screen uses would all
// land in the first chunk. Each icon becomes a module of its own, so it travels with its users.
function iconsOneByOne(): Plugin {
  const prefix = 'qc-icon:'
  let icons: Map<string, string> | undefined
  const load = () => {
    if (icons) return icons
    const text = readFileSync(fileURLToPath(new URL('./node_modules/@element-plus/icons-vue/dist/index.js', import.meta.url)), 'utf8')
    const exported = new Map([...text.matchAll(/(\w+_default) as (\w+)/g)].map((m) => [m[1]!, m[2]!]))
    icons = new Map()
    for (const section of text.split(/^\/\/ src\/components\/.*\.vue$/m).slice(1)) {
      const local = /(\w+_default) = _sfc_main\d*;/.exec(section)?.[1]
      const name = local && exported.get(local)
      if (name) icons.set(name, section.replace(/^export \{[\s\S]*$/m, '') + `\nexport default ${local}\n`)
    }
    return icons
  }
  return {
    name: 'qc-icons-one-by-one',
    apply: 'build',
    enforce: 'pre',
    transform(code, id) {
      if (!code.includes('@element-plus/icons-vue') || id.includes('/icons-vue/')) return
      const out = code.replace(/import\s*\{([^}]*)\}\s*from\s*['"]@element-plus\/icons-vue['"];?/g, (whole, list: string) => {
        const specs = list.split(',').map((x) => x.trim()).filter(Boolean)
        const known = specs.every((spec) => load().has(spec.split(/\s+as\s+/)[0]!))
        if (!known) return whole
        return specs
          .map((spec) => {
            const [name, alias = name] = spec.split(/\s+as\s+/)
            return `import ${alias} from '${prefix}${name}';`
          })
          .join('\n')
      })
      return out === code ? undefined : { code: out, map: null }
    },
    resolveId(id) {
      return id.startsWith(prefix) ? `\0${id}` : undefined
    },
    load(id) {
      return id.startsWith(`\0${prefix}`) ? load().get(id.slice(prefix.length + 1)) : undefined
    },
  }
}

export default defineConfig(({ mode }) => {
  const writeDts = mode !== 'test'
  return {
    base: '/',
    define: { 'import.meta.env.VITE_APP_VERSION': JSON.stringify(pkg.version) },
    publicDir: 'resources/public',
    resolve: {
      alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
    },
    plugins: [
      iconsOneByOne(),
      vue(),
      AutoImport({
        resolvers: [ElementPlusResolver()],
        dts: writeDts ? 'src/auto-imports.d.ts' : false,
      }),
      Components({
        resolvers: [ElementPlusResolver()],
        dirs: [],
        dts: writeDts ? 'src/components.d.ts' : false,
      }),
      precompress(outDir),
      chunkReport('build/ui-chunks.json'),
    ],
    build: {
      outDir,
      emptyOutDir: true,
      // Small font subsets would otherwise be inlined as base64 into the first stylesheet.
      assetsInlineLimit: (file: string) => (file.endsWith('.woff2') ? false : undefined),
      chunkSizeWarningLimit: 900,
    },
    server: {
      port: 16520,
      strictPort: true,
      proxy: process.env.QC_SERVICE_URL
        ? {
            '/api/v1': { target: process.env.QC_SERVICE_URL, changeOrigin: false },
            // the storefront's own public pages, which the service serves
            '^/s/': { target: process.env.QC_SERVICE_URL, changeOrigin: false },
            '/selection/banner.webp': { target: process.env.QC_SERVICE_URL, changeOrigin: false },
          }
        : undefined,
    },
  }
})
