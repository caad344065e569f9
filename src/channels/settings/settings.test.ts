import { describe, expect, it } from 'vitest'
import { NUMBER_DIALOGS, type NumberField, checkCallbackUrl, checkNumber, fieldLabel, maskedSecret, valueText } from './settings'

describe('the settings dialogs', () => {
  it('check each number against its range with the field’s own messages', () => {
    const limit = NUMBER_DIALOGS.recent.fields[0]!
    expect(['', ' ', '1.5', 'abc', '0', '51', '1', '50', ' 8 '].map((t) => checkNumber(limit, t))).toEqual([
      '请输入保留数量',
      '请输入保留数量',
      '请输入整数',
      '请输入整数',
      '最少 1 条',
      '最多 50 条',
      undefined,
      undefined,
      undefined,
    ])
    const [delay, batch, gap] = NUMBER_DIALOGS.renovate.fields as [NumberField, NumberField, NumberField]
    expect(fieldLabel(delay)).toBe('下架后等待（秒）')
    expect([checkNumber(delay, ''), checkNumber(delay, '-1'), checkNumber(delay, '301')]).toEqual([
      '请输入下架后等待',
      '最少 0 秒',
      '最多 300 秒',
    ])
    expect(checkNumber(batch, '1441')).toBe('最多 1440 分钟')
    expect(checkNumber(gap, '601')).toBe('最多 600 秒')
    expect(checkNumber(NUMBER_DIALOGS.sync.fields[0]!, '1441')).toBe('最多 1440 分钟')
    expect(checkNumber(NUMBER_DIALOGS.sessionCheck.fields[0]!, '61')).toBe('最多 60 分钟')
  })

  it('accept an empty callback address and web addresses only', () => {
    expect(checkCallbackUrl('')).toBeUndefined()
    expect(checkCallbackUrl('https://cs.example/hook')).toBeUndefined()
    for (const bad of ['ftp://cs.example', 'javascript:alert(1)', 'cs.example/hook', 'http://'])
      expect(checkCallbackUrl(bad)).toBe('须为 http 或 https 开头的完整网址')
    expect(checkCallbackUrl(`https://a.example/${'x'.repeat(490)}`)).toBe('最多500字')
  })
})

describe('the settings rows', () => {
  it('show each value in its sentence', () => {
    expect(valueText('recent', { limit: 8 })).toBe('每个工作身份保留 8 条记录')
    expect(valueText('renovate', { delaySeconds: 15, accountGapSeconds: 0, batchGapMinutes: 2 })).toBe(
      '下架后等待 15 秒再上架 · 每个号间隔 0 秒 · 两批翻新间隔 2 分钟',
    )
    expect(valueText('sessionCheck', { intervalMinutes: 3 })).toBe('每 3 分钟检查一次')
    expect(valueText('sync', { intervalMinutes: 20 })).toBe('20 分钟内只能同步一次')
    expect(valueText('callback', { url: '', secret: '' })).toBe('未配置，不推送')
    expect(maskedSecret('qcs_0123456789')).toBe('qcs_01234••••••••')
    expect(maskedSecret('')).toBe('')
  })
})
