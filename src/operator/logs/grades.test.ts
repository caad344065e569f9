import { describe, expect, it } from 'vitest'
import { GRADES, gradeOf, lastTestText, retestToast, slowMs, statMs } from './grades'

describe('request grades and figures', () => {
  it.each([
    [0, 'S'],
    [50, 'S'],
    [50.01, 'A'],
    [250, 'B'],
    [1500, 'E'],
    [1500.5, 'F'],
  ])('%f ms is grade %s', (ms, grade) => expect(gradeOf(ms).grade).toBe(grade))

  it('gives every grade a colour of its own, from teal to red', () => {
    expect(GRADES.map((g) => g.tone)).toEqual(['teal', 'green', 'blue', 'slate', 'yellow', 'orange', 'red'])
  })

  it.each([
    [9.96, '10.0 ms'],
    [10, '10 ms'],
    [3.14159, '3.1 ms'],
    [1234.5, '1235 ms'],
  ])('statistics show %f as %s', (ms, text) => expect(statMs(ms)).toBe(text))

  it('shows slow records with two decimals', () => expect(slowMs(1200.5)).toBe('1200.50 ms'))

  it('words each re-test outcome as its toast', () => {
    expect(retestToast({ result: 'passed', durationMs: 12.345, message: '' })).toEqual({
      type: 'success',
      message: '复测完成，12.35 ms，未超过阈值，已自动标为已处理',
    })
    expect(retestToast({ result: 'slow', durationMs: 1500, message: '' }).message).toBe('复测完成，1500.00 ms，仍超过阈值')
    expect(retestToast({ result: 'failed', durationMs: 1, message: '没有权限' })).toEqual({ type: 'error', message: '复测失败：没有权限' })
    expect(retestToast({ result: 'unsupported', durationMs: 0, message: '只复测 GET' })).toEqual({ type: 'info', message: '无法复测：只复测 GET' })
  })

  it('leaves the time out of a re-test that could not run', () => {
    expect(lastTestText({ result: 'unsupported', durationMs: 0 })).toBe('无法复测')
    expect(lastTestText({ result: 'slow', durationMs: 900 })).toBe('仍然较慢 · 900.00 ms')
    expect(lastTestText(null)).toBe('—')
  })
})
