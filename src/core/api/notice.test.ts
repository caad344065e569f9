import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from './errors'
import { forgetRecentNotices, noticeText, runReporting, setNoticeSink, showApiError, showWarning, type Notice } from './notice'

let notices: Notice[]
beforeEach(() => {
  notices = []
  setNoticeSink((n) => notices.push(n))
  forgetRecentNotices()
  vi.useFakeTimers()
})
afterEach(() => vi.useRealTimers())

describe('notice text', () => {
  it.each([
    [new ApiError(500, 'X', '库存不足'), '库存不足'],
    [new ApiError(500, 'X', 'Internal Server Error'), '请求失败，请稍后重试'],
    [new Error('网络错误'), '网络错误'],
    [new Error('TypeError: x is undefined'), '请求失败，请稍后重试'],
    [new Error(''), '请求失败，请稍后重试'],
    [{ message: 42 }, '请求失败，请稍后重试'],
    [null, '请求失败，请稍后重试'],
    ['plain string', '请求失败，请稍后重试'],
    [new Error('\u3400 edge of range'), '\u3400 edge of range'],
    [new Error('\u9fff edge of range'), '\u9fff edge of range'],
    [new Error('\u33ff below the range'), '请求失败，请稍后重试'],
  ])('%o -> %s', (error, text) => {
    expect(noticeText(error)).toBe(text)
  })
})

describe('de-duplication', () => {
  it('shows one warning told by two places at once, another text at once, and the same again after 2500 ms', () => {
    showWarning('该操作暂未开放，请稍后再试')
    showWarning('该操作暂未开放，请稍后再试')
    showWarning('所选回收单都已结清或缺回收价')
    vi.advanceTimersByTime(2500)
    showWarning('该操作暂未开放，请稍后再试')
    expect(notices.map((n) => n.message)).toEqual(['该操作暂未开放，请稍后再试', '所选回收单都已结清或缺回收价', '该操作暂未开放，请稍后再试'])
  })

  const same = () => new ApiError(503, 'BUSY', '服务繁忙')

  it('shows five identical failures within 2500 ms once, and again after 2500 ms', () => {
    for (let i = 0; i < 5; i++) {
      showApiError(same())
      vi.advanceTimersByTime(400)
    }
    expect(notices).toHaveLength(1)
    vi.advanceTimersByTime(2500)
    showApiError(same())
    expect(notices).toHaveLength(2)
    expect(notices[0]!.key).toBe('api:503:BUSY:服务繁忙')
  })

  it('shows one error object once however often it is passed on', () => {
    const e = same()
    showApiError(e)
    vi.advanceTimersByTime(10_000)
    showApiError(e)
    expect(notices).toHaveLength(1)
  })

  it('tells different keys apart and shows other errors every time', () => {
    showApiError(new ApiError(503, 'BUSY', '服务繁忙'))
    showApiError(new ApiError(500, 'BUSY', '服务繁忙'))
    showApiError(new ApiError(503, 'OTHER', '服务繁忙'))
    showApiError(new Error('加密失败'))
    showApiError(new Error('加密失败'))
    expect(notices.map((n) => n.message)).toEqual(['服务繁忙', '服务繁忙', '服务繁忙', '加密失败', '加密失败'])
  })

  it('runReporting shows what the action throws and does not rethrow', async () => {
    await expect(runReporting(async () => { throw new Error('保存失败') })).resolves.toBeUndefined()
    await expect(runReporting(async () => 7)).resolves.toBe(7)
    expect(notices.map((n) => n.message)).toEqual(['保存失败'])
  })
})
