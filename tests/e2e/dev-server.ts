// A Vite dev server for the browser tests whose pages are test-only entries (never in build/ui),
// with /api/v1 proxied to this worker's service.
import { existsSync, readdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { createServer, type ViteDevServer } from 'vite'
import { baseUrl } from './harness'

const root = resolve(import.meta.dirname, '../..')

function elementPlusStyles(): string[] {
  const dir = join(root, 'node_modules/element-plus/es/components')
  return readdirSync(dir)
    .filter((c) => existsSync(join(dir, c, 'style/css.mjs')))
    .map((c) => `element-plus/es/components/${c}/style/css`)
}

/**
 * Starts the server on a free port. `cacheName` gives it a dependency cache of its own (another file's
 * server may be optimising at the same time); `entries` are scanned with every source up front, since a
 * dependency first met mid-test (component styles are injected by a transform, unseen by the scanner)
 * would make the server re-optimise and reload the page.
 */
export async function startDevServer(cacheName: string, entries: string[]): Promise<{ server: ViteDevServer; origin: string }> {
  const server = await createServer({
    root,
    configFile: join(root, 'vite.config.ts'),
    mode: 'test',
    cacheDir: join(root, `node_modules/.vite-e2e-${cacheName}`),
    logLevel: 'error',
    optimizeDeps: {
      entries: [...entries, 'src/**/*.vue', 'src/**/!(*.test).ts'],
      include: ['element-plus/es', ...elementPlusStyles()],
    },
    server: { host: '127.0.0.1', port: 0, strictPort: false, proxy: { '/api/v1': { target: baseUrl() } } },
  })
  await server.listen()
  const address = server.httpServer!.address()
  const origin = typeof address === 'object' && address ? `http://127.0.0.1:${address.port}` : ''
  return { server, origin }
}
