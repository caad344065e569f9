import { readFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import AutoImport from 'unplugin-auto-import/vite'
import Components from 'unplugin-vue-components/vite'
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers'

// The generated declaration files are written by builds and the dev server only: a test run
// sees just the files it touches and would shrink them.
const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string }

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
    ],
    build: {
      outDir: 'build/ui',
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
