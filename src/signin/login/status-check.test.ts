import { beforeEach, describe, expect, it, vi } from 'vitest'

const get = vi.fn()
vi.mock('../api', () => ({ getAuthStatusApi: () => get() }))

describe('the sign-in page’s service check', () => {
  beforeEach(() => {
    vi.resetModules()
    get.mockReset()
  })

  it('takes the check started at start-up once, then asks again each time', async () => {
    const { startStatusCheck, statusCheck } = await import('./status-check')
    get.mockResolvedValueOnce('early').mockResolvedValue('later')
    startStatusCheck()
    expect(get).toHaveBeenCalledTimes(1)
    await expect(statusCheck()).resolves.toBe('early')
    expect(get).toHaveBeenCalledTimes(1)
    await expect(statusCheck()).resolves.toBe('later')
    expect(get).toHaveBeenCalledTimes(2)
  })

  it('hands a failed early check to the page, which sees the failure', async () => {
    const { startStatusCheck, statusCheck } = await import('./status-check')
    get.mockRejectedValueOnce(new Error('down'))
    startStatusCheck()
    await Promise.resolve()
    await expect(statusCheck()).rejects.toThrow('down')
  })

  it('without a start-up check asks the service itself', async () => {
    const { statusCheck } = await import('./status-check')
    get.mockResolvedValue('ok')
    await expect(statusCheck()).resolves.toBe('ok')
    expect(get).toHaveBeenCalledTimes(1)
  })
})
