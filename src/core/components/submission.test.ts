import { describe, expect, it } from 'vitest'
import { computed, ref } from 'vue'
import { createDialogSubmission } from './submission'

function hooks() {
  const active = ref(true)
  const pending = ref(0)
  return {
    active,
    pending,
    hooks: {
      active: computed(() => active.value),
      raisePending: () => pending.value++,
      lowerPending: () => pending.value--,
    },
  }
}

describe('dialog submission guard', () => {
  it('admits one submission at a time and holds the pending counter whatever the outcome', async () => {
    const h = hooks()
    const g = createDialogSubmission(h.hooks, ref(true))
    let finish!: (v: string) => void
    const first = g.submit(() => new Promise<string>((r) => (finish = r)))
    expect(h.pending.value).toBe(1)
    expect(g.submitting.value).toBe(true)
    expect(await g.submit(async () => 'second')).toBeUndefined()
    finish('saved')
    expect(await first).toBe('saved')
    expect(h.pending.value).toBe(0)
    await expect(g.submit(async () => Promise.reject(new Error('失败')))).rejects.toThrow('失败')
    expect(h.pending.value).toBe(0)
    expect(g.submitting.value).toBe(false)
  })

  it('shows the dialog only on the active page and freezes its flag while submitting or hidden', async () => {
    const h = hooks()
    const raw = ref(false)
    const g = createDialogSubmission(h.hooks, raw)
    g.open.value = true
    expect(g.open.value).toBe(true)
    h.active.value = false
    expect(g.open.value).toBe(false)
    g.open.value = false
    expect(raw.value).toBe(true)
    h.active.value = true
    expect(g.open.value).toBe(true)
    let finish!: () => void
    const run = g.submit(() => new Promise<void>((r) => (finish = r)))
    g.open.value = false
    expect(g.open.value).toBe(true)
    finish()
    await run
    g.open.value = false
    expect(g.open.value).toBe(false)
  })
})
