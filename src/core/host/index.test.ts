import { afterEach, describe, expect, it, vi } from 'vitest'
import { hostSetting, hostWindow, isDesktop, markPlatform, onHostEvent, openExternal, platformName, updater } from './index'

afterEach(() => {
  delete window.__QC_HOST__
})

function install(platform = 'linux') {
  const invoke = vi.fn(async (op: string) => (op === 'window.innerSize' ? { width: 1200, height: 800 } : null))
  window.__QC_HOST__ = { desktop: true, platform, invoke }
  return invoke
}

describe('host bridge wrapper', () => {
  it('falls back to the browser when no bridge is injected', async () => {
    expect(isDesktop()).toBe(false)
    expect(platformName()).toBe('web')
    markPlatform()
    expect(document.documentElement.dataset.platform).toBe('web')
    await expect(hostWindow.setSize({ width: 1, height: 2 })).resolves.toBeUndefined()
    await expect(updater.check()).resolves.toBeNull()
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    await openExternal('https://example.com/x')
    expect(open).toHaveBeenCalledWith('https://example.com/x', '_blank', 'noopener,noreferrer')
  })

  it('reads the settings the host hands over, and nothing in a browser', () => {
    expect(hostSetting('loginMachineDownloadUrl')).toBeUndefined()
    install()
    Object.assign(window.__QC_HOST__!, { settings: { loginMachineDownloadUrl: 'https://dl.example/agent', panzhiUrl: '' } })
    expect(hostSetting('loginMachineDownloadUrl')).toBe('https://dl.example/agent')
    expect(hostSetting('panzhiUrl')).toBeUndefined()
    expect(hostSetting('missing')).toBeUndefined()
  })

  it('speaks the bridge operations with their argument shapes', async () => {
    const invoke = install('macos')
    expect(isDesktop()).toBe(true)
    markPlatform()
    expect(document.documentElement.dataset.platform).toBe('macos')
    await hostWindow.setMinSize({ width: 960, height: 600 })
    await hostWindow.setResizable(false)
    await openExternal('https://example.com')
    expect(await hostWindow.innerSize()).toEqual({ width: 1200, height: 800 })
    expect(invoke.mock.calls).toEqual([
      ['window.setMinSize', { width: 960, height: 600 }],
      ['window.setResizable', { value: false }],
      ['opener.open', { url: 'https://example.com' }],
      ['window.innerSize', undefined],
    ])
  })

  it('passes a refusal of the host on to the caller', async () => {
    window.__QC_HOST__ = {
      desktop: true,
      platform: 'linux',
      invoke: async (op: string) => {
        throw new Error(`operation not allowed: ${op}`)
      },
    }
    await expect(hostWindow.center()).rejects.toThrow('operation not allowed: window.center')
  })

  it('delivers only the named host event, until unsubscribed', () => {
    const seen: unknown[] = []
    const off = onHostEvent('updater.progress', (p) => seen.push(p))
    const fire = (event: string, payload: unknown) =>
      window.dispatchEvent(new CustomEvent('qc-host', { detail: { event, payload } }))
    fire('updater.progress', { phase: 'started' })
    fire('other', 1)
    off()
    fire('updater.progress', { phase: 'finished' })
    expect(seen).toEqual([{ phase: 'started' }])
  })
})
