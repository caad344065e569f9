import { describe, expect, it } from 'vitest'
import { saveEntries, settleAfterSave, type PendingUpload, type SaveEntry } from './save-loop'
import { startTabs, addTab, type EntryTabsState } from './tabs'

interface Spec {
  valid?: boolean
  failOnService?: boolean
  images?: number
  game?: string
}

function setup(specs: Spec[]) {
  let state: EntryTabsState = startTabs()
  for (let i = 1; i < specs.length; i++) state = addTab(state, null)
  const sent: { values: Record<string, unknown>; key: string }[] = []
  const uploads: string[] = []
  const entries: SaveEntry[] = state.tabs.map((tab, i) => {
    const spec = specs[i]!
    return {
      tab,
      collect: () => (spec.valid === false ? null : { loginAccount: `login${tab.seq}` }),
      pendingImages: (): PendingUpload[] =>
        Array.from({ length: spec.images ?? 0 }, (_, n) => ({ data: `img${tab.seq}-${n}`, mimeType: 'image/png', purpose: 'cover' })),
      snapshot: () => (spec.game ? { gameId: spec.game, accountType: 't' } : {}),
    }
  })
  let created = 0
  const failing = new Set<string>()
  const deps = {
    create: async (values: Record<string, unknown>, key: string) => {
      sent.push({ values, key })
      const i = state.tabs.findIndex((t) => t.key === key)
      if (specs[i]!.failOnService && !failing.has('healed')) throw new Error('该游戏账号已在库')
      return `acc-${++created}`
    },
    upload: async (id: string, image: PendingUpload) => {
      uploads.push(`${id}:${image.data}`)
      if (image.data.endsWith('-1')) throw new Error('upload failed')
    },
  }
  return { state: () => state, entries, sent, uploads, deps, heal: () => failing.add('healed') }
}

const restart = (preset: Record<string, unknown>) => ({ ...startTabs(preset) })

describe('saving the entry tabs', () => {
  it('two tabs with the second invalid: nothing is sent and the second is named', async () => {
    const t = setup([{}, { valid: false }])
    const r = await saveEntries(t.entries, t.deps)
    expect(t.sent).toEqual([])
    expect(r).toMatchObject({ kind: 'invalid', tab: { seq: 2 }, message: '账号2 资料未填写正确' })
  })

  it('a single invalid tab shows no tab message', async () => {
    const t = setup([{ valid: false }])
    expect(await saveEntries(t.entries, t.deps)).toMatchObject({ kind: 'invalid', message: null })
  })

  it('three tabs, the second refused by the service: two created in order, the failed one stays selected and keeps its key', async () => {
    const t = setup([{}, { failOnService: true }, {}])
    const r = await saveEntries(t.entries, t.deps)
    expect(t.sent.map((s) => s.values.loginAccount)).toEqual(['login1', 'login2', 'login3'])
    expect(t.sent.map((s) => s.key)).toEqual(t.state().tabs.map((x) => x.key))
    if (r.kind !== 'saved') throw new Error('not saved')
    expect(r.saved.map((s) => s.id)).toEqual(['acc-1', 'acc-2'])
    const after = settleAfterSave(t.state(), r, true, restart)
    expect(after.state!.tabs.map((x) => x.seq)).toEqual([2])
    expect(after.state!.selectedId).toBe(t.state().tabs[1]!.id)
    expect(after.warnings).toEqual(['已保存 2 个账号，1 个保存失败，请修改后重试'])
    expect(after.savedIds).toEqual(['acc-1', 'acc-2'])

    // The retry of the remaining tab carries the key of its first attempt.
    t.heal()
    const retry = await saveEntries([t.entries[1]!], t.deps)
    expect(retry.kind).toBe('saved')
    expect(t.sent[3]!.key).toBe(t.sent[1]!.key)
  })

  it('uploads each account’s images after it, one by one, counting failures without stopping', async () => {
    const t = setup([{ images: 3 }, { images: 2 }])
    const r = await saveEntries(t.entries, t.deps)
    expect(t.uploads).toEqual(['acc-1:img1-0', 'acc-1:img1-1', 'acc-1:img1-2', 'acc-2:img2-0', 'acc-2:img2-1'])
    if (r.kind !== 'saved') throw new Error('not saved')
    expect(r.imageFailures).toBe(2)
    const after = settleAfterSave(t.state(), r, false, restart)
    expect(after.state).toBeNull()
    expect(after.warnings).toEqual(['账号已保存，2 张图片上传失败，可在账号详情补传'])
  })

  it('a failed creation uploads none of its images', async () => {
    const t = setup([{ failOnService: true, images: 2 }])
    await saveEntries(t.entries, t.deps)
    expect(t.uploads).toEqual([])
  })

  it.each([
    [true, { gameId: 'g9', accountType: 't' }],
    [false, null],
  ])('all saved with continuous=%s restarts with the last game, type and server (%j) or closes', async (continuous, preset) => {
    const t = setup([{ game: 'g1' }, { game: 'g9' }])
    const r = await saveEntries(t.entries, t.deps)
    if (r.kind !== 'saved') throw new Error('not saved')
    const after = settleAfterSave(t.state(), r, continuous, restart)
    expect(after.warnings).toEqual([])
    expect(after.restarted).toBe(continuous)
    expect(after.state?.tabs[0]?.preset ?? null).toEqual(preset)
  })
})
