import { defineConfig } from 'vitest/config'
import { e2eWorkers } from './tests/e2e/workers'

// Browser tests against the built interface served by the local service. Each worker has a
// service of its own (global setup starts one per worker), so files run side by side.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/e2e/**/*.e2e.ts'],
    globalSetup: ['tests/e2e/global-setup.ts'],
    fileParallelism: true,
    maxWorkers: e2eWorkers(),
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // A browser test that lost a race with a loaded machine gets one more run; a real fault fails twice.
    retry: 1,
  },
})
