// Saving the entry dialog: every tab is validated first, then the accounts are created strictly
// one after another, each with its own idempotency key, and each one's pending images follow it.
import { snapshotPreset, type EntrySnapshotLike, type EntryTab, type EntryTabsState } from './tabs'

export interface PendingUpload {
  data: string
  mimeType: string
  purpose: string
}

export interface SaveEntry {
  tab: EntryTab
  /** Validated values ready to send, or null when the form shows errors. */
  collect(): Record<string, unknown> | null
  pendingImages(): PendingUpload[]
  snapshot(): EntrySnapshotLike
}

export interface SaveDeps {
  /** Creates one account and answers its id; throws when the service refuses. */
  create(values: Record<string, unknown>, key: string): Promise<string>
  upload(accountId: string, image: PendingUpload): Promise<unknown>
  /** Called as soon as a tab's account exists (the dialog drops the tab then). */
  onCreated?(tab: EntryTab, id: string): void
  /** A creation that failed; the service error has been announced already. */
  onFailed?(tab: EntryTab, error: unknown): void
}

export type SaveResult =
  | { kind: 'invalid'; tab: EntryTab; message: string | null }
  | {
      kind: 'saved'
      saved: { tab: EntryTab; id: string; snapshot: EntrySnapshotLike }[]
      failed: EntryTab[]
      imageFailures: number
    }

export async function saveEntries(entries: readonly SaveEntry[], deps: SaveDeps): Promise<SaveResult> {
  const collected: Record<string, unknown>[] = []
  for (const entry of entries) {
    const values = entry.collect()
    if (!values)
      return { kind: 'invalid', tab: entry.tab, message: entries.length > 1 ? `账号${entry.tab.seq} 资料未填写正确` : null }
    collected.push(values)
  }
  const saved: { tab: EntryTab; id: string; snapshot: EntrySnapshotLike }[] = []
  const failed: EntryTab[] = []
  let imageFailures = 0
  for (const [i, entry] of entries.entries()) {
    // Read before the tab goes away with its form.
    const images = entry.pendingImages()
    const snapshot = entry.snapshot()
    let id: string
    try {
      id = await deps.create(collected[i]!, entry.tab.key)
    } catch (e) {
      failed.push(entry.tab)
      deps.onFailed?.(entry.tab, e)
      continue
    }
    for (const image of images) {
      try {
        await deps.upload(id, image)
      } catch {
        imageFailures++
      }
    }
    saved.push({ tab: entry.tab, id, snapshot })
    deps.onCreated?.(entry.tab, id)
  }
  return { kind: 'saved', saved, failed, imageFailures }
}

export interface AfterSave {
  /** The tabs to show next; null when the dialog closes. */
  state: EntryTabsState | null
  warnings: string[]
  /** A fresh tab was started (continuous entry): focus its login. */
  restarted: boolean
  savedIds: string[]
}

/** What the dialog shows after a save run: the failed tabs, a fresh start, or nothing. */
export function settleAfterSave(
  state: EntryTabsState,
  result: Extract<SaveResult, { kind: 'saved' }>,
  continuous: boolean,
  restart: (preset: Record<string, unknown>) => EntryTabsState,
): AfterSave {
  const savedIds = result.saved.map((s) => s.id)
  const gone = new Set(result.saved.map((s) => s.tab.id))
  const tabs = state.tabs.filter((t) => !gone.has(t.id))
  const warnings: string[] = []
  let next: EntryTabsState | null
  let restarted = false
  if (tabs.length > 0) {
    next = { ...state, tabs, selectedId: tabs[0]!.id }
    if (result.saved.length > 0)
      warnings.push(`已保存 ${result.saved.length} 个账号，${tabs.length} 个保存失败，请修改后重试`)
  } else if (continuous) {
    next = restart(snapshotPreset(result.saved[result.saved.length - 1]?.snapshot))
    restarted = true
  } else {
    next = null
  }
  if (result.imageFailures > 0) warnings.push(`账号已保存，${result.imageFailures} 张图片上传失败，可在账号详情补传`)
  return { state: next, warnings, restarted, savedIds }
}
