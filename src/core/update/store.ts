// The update state: one instance for the whole interface.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { appVersion, isDesktop, restartApp, updater } from '@/core/host'
import { showApiError } from '@/core/api/notice'
import { applyProgress, isRequired, readRelease, type ProgressEvent, type Release } from './rules'

export const CHECK_INTERVAL_MS = 3_600_000
export const INSTALL_FAILED = '更新失败，请稍后重试'

export const useUpdateStore = defineStore('update', () => {
  const desktop = isDesktop()
  const currentVersion = ref('')
  const update = ref<Release | null>(null)
  const checking = ref(false)
  const checkFailed = ref(false)
  const dialogOpen = ref(false)
  const installing = ref(false)
  const progress = ref<number | null>(null)
  const downloaded = ref(0)
  const totalSize = ref(0)
  // The last version announced in this run of the program; each new one is announced once.
  let announced = ''

  const required = computed(() => {
    const u = update.value
    return u !== null && isRequired(currentVersion.value || u.currentVersion, u.version)
  })

  async function checkLatest(): Promise<void> {
    if (checking.value || installing.value || !desktop) return
    checking.value = true
    checkFailed.value = false
    try {
      currentVersion.value = await appVersion()
      const found = readRelease(await updater.check())
      update.value = found
      if (found && !required.value && found.version !== announced) {
        announced = found.version
        dialogOpen.value = true
      }
    } catch {
      checkFailed.value = true
    } finally {
      checking.value = false
    }
  }

  function openDialog(): void {
    dialogOpen.value = true
    void checkLatest()
  }

  function closeDialog(): void {
    dialogOpen.value = false
  }

  function onProgress(event: ProgressEvent): void {
    const next = applyProgress(
      { downloaded: downloaded.value, totalSize: totalSize.value, progress: progress.value },
      event,
    )
    downloaded.value = next.downloaded
    totalSize.value = next.totalSize
    progress.value = next.progress
  }

  async function install(): Promise<void> {
    const offered = update.value
    if (!offered || !offered.installable || installing.value) return
    installing.value = true
    progress.value = 0
    downloaded.value = 0
    totalSize.value = 0
    try {
      await updater.downloadAndInstall((p) => onProgress(p as ProgressEvent))
      await restartApp()
    } catch {
      showApiError(new Error(INSTALL_FAILED))
      progress.value = null
    } finally {
      installing.value = false
    }
  }

  return {
    desktop,
    currentVersion,
    update,
    checking,
    checkFailed,
    dialogOpen,
    installing,
    progress,
    downloaded,
    totalSize,
    required,
    checkLatest,
    openDialog,
    closeDialog,
    install,
  }
})

export type UpdateStore = ReturnType<typeof useUpdateStore>

/** Checks now and every hour, in the desktop host only. Returns the function that stops it. */
export function scheduleUpdateChecks(store: UpdateStore, interval = CHECK_INTERVAL_MS): () => void {
  if (!store.desktop) return () => {}
  void store.checkLatest()
  const timer = setInterval(() => void store.checkLatest(), interval)
  return () => clearInterval(timer)
}
