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
        ? { '/api/v1': { target: process.env.QC_SERVICE_URL, changeOrigin: false } }
        : undefined,
    },
  }
})
