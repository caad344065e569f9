import { availableParallelism } from 'node:os'

/**
 * How many test files run at once, each against a service of its own: QC_E2E_WORKERS when set,
 * else a quarter of the cores, between 1 and 3 (each file drives a Chromium of its own).
 */
export function e2eWorkers(): number {
  const asked = Number(process.env.QC_E2E_WORKERS)
  if (Number.isInteger(asked) && asked >= 1) return asked
  return Math.max(1, Math.min(3, Math.floor(availableParallelism() / 4)))
}
