import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { setNoticeSink, type Notice } from '@/core/api/notice'
import { CHECK_INTERVAL_MS, INSTALL_FAILED, scheduleUpdateChecks, useUpdateStore } from './store'
import UpdateButton from './UpdateButton.vue'
import UpdateViews from './UpdateViews.vue'

interface FakeHost {
  version: string
  offered: Record<string, unknown> | null
  checkError: string | null
  install: () => Promise<null>
  calls: string[]
}

function release(version: string, extra: Record<string, unknown> = {}) {
  return { version, currentVersion: '1.4.2', date: null, body: null, target: 'linux-x86_64', installable: true, reason: null, ...extra }
}

const fire = (payload: unknown) =>
  window.dispatchEvent(new CustomEvent('qc-host', { detail: { event: 'updater.progress', payload } }))

function installHost(): FakeHost {
  const host: FakeHost = { version: '1.4.2', offered: null, checkError: null, install: async () => null, calls: [] }
  window.__QC_HOST__ = {
    desktop: true,
    platform: 'linux',
    invoke: async (op: string) => {
      host.calls.push(op)
      if (op === 'app.version') return host.version
      if (op === 'updater.check') {
        if (host.checkError) throw new Error(host.checkError)
        return host.offered
      }
      if (op === 'updater.downloadAndInstall') return host.install()
      return null
    },
  }
  return host
}

let notices: Notice[]
let restoreSink: ReturnType<typeof setNoticeSink>

beforeEach(() => {
  setActivePinia(createPinia())
  notices = []
  restoreSink = setNoticeSink((n) => notices.push(n))
})

afterEach(() => {
  setNoticeSink(restoreSink)
  delete window.__QC_HOST__
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('checking and announcing', () => {
  it('announces each new version once across the hourly checks', async () => {
    vi.useFakeTimers()
    const host = installHost()
    host.offered = release('1.5.0')
    const store = useUpdateStore()
    const stop = scheduleUpdateChecks(store)
    await vi.advanceTimersByTimeAsync(0)
    expect(store.currentVersion).toBe('1.4.2')
    expect(store.update?.version).toBe('1.5.0')
    expect(store.dialogOpen).toBe(true)

    store.closeDialog()
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS)
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS)
    expect(host.calls.filter((c) => c === 'updater.check')).toHaveLength(3)
    expect(store.dialogOpen).toBe(false)

    host.offered = release('1.5.1')
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS)
    expect(store.update?.version).toBe('1.5.1')
    expect(store.dialogOpen).toBe(true)
    stop()
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS)
    expect(host.calls.filter((c) => c === 'updater.check')).toHaveLength(4)
  })

  it('does not announce a required release as a notice; it blocks instead', async () => {
    const host = installHost()
    host.offered = release('2.0.0')
    const store = useUpdateStore()
    await store.checkLatest()
    expect(store.required).toBe(true)
    expect(store.dialogOpen).toBe(false)
  })

  it('marks a failed check without a notice and keeps the update already known', async () => {
    const host = installHost()
    host.offered = release('1.5.0')
    const store = useUpdateStore()
    await store.checkLatest()
    store.closeDialog()
    host.checkError = '无法连接更新服务器'
    await store.checkLatest()
    expect(store.checkFailed).toBe(true)
    expect(store.update?.version).toBe('1.5.0')
    expect(store.dialogOpen).toBe(false)
    expect(notices).toEqual([])
    host.checkError = null
    await store.checkLatest()
    expect(store.checkFailed).toBe(false)
  })

  it('runs one check at a time, and none while installing', async () => {
    const host = installHost()
    host.offered = release('1.5.0')
    const store = useUpdateStore()
    await Promise.all([store.checkLatest(), store.checkLatest()])
    expect(host.calls.filter((c) => c === 'updater.check')).toHaveLength(1)

    let finish!: () => void
    host.install = () => new Promise((r) => (finish = () => r(null)))
    const installing = store.install()
    await store.checkLatest()
    expect(host.calls.filter((c) => c === 'updater.check')).toHaveLength(1)
    finish()
    await installing
  })

  it('never checks in a browser', async () => {
    vi.useFakeTimers()
    const store = useUpdateStore()
    expect(store.desktop).toBe(false)
    scheduleUpdateChecks(store)
    store.openDialog()
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 2)
    expect(store.checking).toBe(false)
    expect(store.dialogOpen).toBe(true)
    expect(store.currentVersion).toBe('')
  })
})

describe('installing', () => {
  it('follows the download events and restarts once installed', async () => {
    const host = installHost()
    host.offered = release('1.5.0')
    const store = useUpdateStore()
    await store.checkLatest()
    const seen: (number | null)[] = []
    host.install = async () => {
      fire({ phase: 'started', contentLength: 2048 })
      fire({ phase: 'progress', chunkLength: 1024 })
      seen.push(store.progress)
      fire({ phase: 'progress', chunkLength: 1024 })
      fire({ phase: 'finished' })
      seen.push(store.progress)
      return null
    }
    await store.install()
    expect(seen).toEqual([50, 100])
    expect(store.downloaded).toBe(2048)
    expect(host.calls.at(-1)).toBe('process.restart')
    expect(store.installing).toBe(false)
  })

  it('shows the failure notice, clears the progress and keeps the offered update', async () => {
    const host = installHost()
    host.offered = release('1.5.0')
    const store = useUpdateStore()
    await store.checkLatest()
    host.install = async () => {
      fire({ phase: 'started', contentLength: 100 })
      fire({ phase: 'progress', chunkLength: 40 })
      throw new Error('签名校验失败：安装包与签名不符')
    }
    await store.install()
    expect(notices).toEqual([{ type: 'error', message: INSTALL_FAILED }])
    expect(store.progress).toBeNull()
    expect(store.installing).toBe(false)
    expect(store.update?.version).toBe('1.5.0')
    expect(host.calls).not.toContain('process.restart')
  })

  it('offers no download for a copy that cannot replace itself', async () => {
    const host = installHost()
    host.offered = release('1.5.0', { installable: false, reason: '程序由系统软件包安装，请通过系统的软件包管理器更新' })
    const store = useUpdateStore()
    await store.checkLatest()
    await store.install()
    expect(host.calls).not.toContain('updater.downloadAndInstall')
    mount(UpdateViews, { attachTo: document.body })
    await flushPromises()
    expect(document.body.textContent).toContain('程序由系统软件包安装')
    expect(document.querySelector('[data-test="update-download"]')).toBeNull()
  })
})

describe('views', () => {
  const text = (sel: string) => document.querySelector(sel)?.textContent?.replace(/\s+/g, ' ').trim() ?? ''

  it('shows the notice with the release, its notes and the download button; closing it hides it', async () => {
    const host = installHost()
    host.offered = release('1.5.0', { date: '2026-12-01T08:00:00Z', body: '## 新功能\n- 支持批量导入' })
    const store = useUpdateStore()
    mount(UpdateViews, { attachTo: document.body })
    await store.checkLatest()
    await flushPromises()
    const notice = text('[data-test="update-notice"]')
    expect(notice).toContain('发现最新版本 V1.5.0')
    expect(notice).toContain(`当前版本 V1.4.2 · ${new Date('2026-12-01T08:00:00Z').toLocaleDateString('zh-CN')} 发布`)
    expect(notice).toContain('新功能')
    expect(notice).toContain('支持批量导入')
    expect(notice).toContain('下载最新版本')
    expect(notice).toContain('历史版本')
    expect(notice).not.toContain('本次为大版本更新')
    ;(document.querySelector('[data-test="update-close"]') as HTMLElement).click()
    await nextTick()
    expect(store.dialogOpen).toBe(false)
    expect(document.querySelector('[data-test="update-notice"]')).toBeNull()
  })

  it('shows the progress line while downloading', async () => {
    const host = installHost()
    host.offered = release('1.5.0')
    const store = useUpdateStore()
    mount(UpdateViews, { attachTo: document.body })
    await store.checkLatest()
    let finish!: () => void
    host.install = () => new Promise((r) => (finish = () => r(null)))
    const installing = store.install()
    fire({ phase: 'started', contentLength: 4 * 1024 * 1024 })
    fire({ phase: 'progress', chunkLength: 1024 * 1024 })
    await nextTick()
    expect(text('[data-test="update-progress"]')).toBe('正在下载 1.0 MB / 4.0 MB · 25%')
    expect(document.querySelector('[data-test="update-download"]')).toBeNull()
    fire({ phase: 'finished' })
    await nextTick()
    expect(text('[data-test="update-progress"]')).toBe('正在安装，完成后自动重启')
    finish()
    await installing
  })

  it('keeps a required update in a dialog that Escape and the mask cannot close', async () => {
    const host = installHost()
    host.offered = release('2.0.0', { body: '' })
    const store = useUpdateStore()
    mount(UpdateViews, { attachTo: document.body })
    await store.checkLatest()
    await flushPromises()
    const dialog = document.querySelector('.qc-update-blocking') as HTMLElement
    expect(dialog).not.toBeNull()
    expect(dialog.textContent).toContain('版本更新')
    expect(dialog.textContent).toContain('本次为大版本更新，升级后才能继续使用')
    expect(dialog.textContent).toContain('暂无更新说明')
    expect(dialog.querySelector('[data-test="update-close"]')).toBeNull()
    expect(dialog.querySelector('.el-dialog__headerbtn')).toBeNull()
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }))
    const mask = document.querySelector('.el-overlay-dialog') as HTMLElement
    for (const type of ['mousedown', 'mouseup', 'click']) mask.dispatchEvent(new MouseEvent(type, { bubbles: true }))
    await new Promise((r) => setTimeout(r, 400))
    await flushPromises()
    expect(store.required).toBe(true)
    expect((document.querySelector('.el-overlay') as HTMLElement).style.display).not.toBe('none')
    expect(document.querySelector('[data-test="update-notice"]')).toBeNull()
  })

  it('offers a new check after a failure, and says so in a browser', async () => {
    const host = installHost()
    host.checkError = 'HTTP 502'
    const store = useUpdateStore()
    mount(UpdateViews, { attachTo: document.body })
    store.openDialog()
    await flushPromises()
    expect(text('[data-test="update-body"]')).toContain('检查更新失败')
    host.checkError = null
    const retry = [...document.querySelectorAll('button')].find((b) => b.textContent?.includes('重新检查'))!
    retry.click()
    await flushPromises()
    expect(text('[data-test="update-body"]')).toBe('已是最新版本')

    delete window.__QC_HOST__
    setActivePinia(createPinia())
    document.body.innerHTML = ''
    const web = useUpdateStore()
    mount(UpdateViews, { attachTo: document.body })
    web.openDialog()
    await flushPromises()
    expect(text('[data-test="update-subline"]')).toBe('网页版无需安装，刷新页面即为最新')
  })

  it('puts the header button up only while an update is known, and it opens the notice', async () => {
    const host = installHost()
    const store = useUpdateStore()
    const button = mount(UpdateButton)
    expect(button.find('button').exists()).toBe(false)
    host.offered = release('1.5.0')
    await store.checkLatest()
    store.closeDialog()
    await nextTick()
    expect(button.text()).toBe('有可用更新：v1.5.0')
    await button.find('button').trigger('click')
    expect(store.dialogOpen).toBe(true)
    await flushPromises()
    expect(host.calls.filter((c) => c === 'updater.check')).toHaveLength(2)
  })
})

describe('start-up', () => {
  it('fills the header slot, answers the menu command and checks once started', async () => {
    const { startUpdates, UpdateButton: slotButton } = await import('./index')
    const { runShellCommand, shellSlot } = await import('@/core/shell/header-slots')
    const host = installHost()
    const pinia = createPinia()
    const stop = startUpdates(pinia)
    await flushPromises()
    expect(shellSlot('update')).toBe(slotButton)
    expect(host.calls.filter((c) => c === 'updater.check')).toHaveLength(1)
    expect(runShellCommand('check-update')).toBe(true)
    await flushPromises()
    expect(useUpdateStore(pinia).dialogOpen).toBe(true)
    expect(host.calls.filter((c) => c === 'updater.check')).toHaveLength(2)
    stop()
    expect(runShellCommand('check-update')).toBe(false)
    expect(shellSlot('update')).toBeUndefined()
  })
})
