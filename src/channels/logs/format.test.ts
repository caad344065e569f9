import { describe, expect, it } from 'vitest'
import { bodyCaption, byteSize, dayRange, decryptNotice, detailJson, headerLines, queryTaskCode, trafficQuery } from './format'

describe('traffic log texts', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [65536, '64.0 KB'],
  ])('byteSize(%i) is %s', (n, text) => expect(byteSize(n)).toBe(text))

  it('captions a body with its size, truncation and encoding', () => {
    expect(bodyCaption({ size: 70000, truncated: true })).toBe('68.4 KB · 超出保存上限已截断')
    expect(bodyCaption({ size: 2048, truncated: true, risk: true, base64: true })).toBe('2.0 KB · 超过 1 MB 已截断 · Base64')
  })

  it('writes one header line per value with the names sorted', () => {
    expect(headerLines({ 'X-B': ['2'], Accept: ['a', 'b'] })).toBe('Accept: a\nAccept: b\nX-B: 2')
  })

  it('says why credentials stay encrypted before saying what was decrypted', () => {
    expect(decryptNotice({ decryptError: '加密密钥已更换，无法解密', decryptedFields: [] })?.text).toBe(
      '加密密钥已更换，无法解密，凭据显示为「[已加密]」',
    )
    expect(decryptNotice({ decryptedFields: ['Cookie', 'token'] })).toEqual({ error: false, text: '已解密：Cookie、token' })
    expect(decryptNotice({ decryptedFields: [] })).toBeNull()
  })

  it('indents a step detail by two spaces', () => {
    expect(detailJson({ step: '推送', http: { status: 500 } })).toBe('{\n  "step": "推送",\n  "http": {\n    "status": 500\n  }\n}')
    expect(detailJson(null)).toBe('')
  })

  it('covers the whole local day of one chosen day', () => {
    const r = dayRange('2026-12-20', '2026-12-20')
    expect(new Date(r.from!).getTime()).toBe(new Date(2026, 11, 20, 0, 0, 0, 0).getTime())
    expect(new Date(r.to!).getTime()).toBe(new Date(2026, 11, 20, 23, 59, 59, 999).getTime())
    expect(dayRange('', 'x')).toEqual({})
  })

  it('trims the filters, drops empty ones and follows a task code of the address', () => {
    expect(trafficQuery({ keyword: '  上架 ', platform: '', page: 2, fromDay: undefined })).toEqual({ keyword: '上架', page: 2 })
    expect(queryTaskCode({ taskCode: ' T001 ' })).toBe('T001')
    expect(queryTaskCode({ taskCode: ['T002'] })).toBe('T002')
    expect(queryTaskCode({})).toBeNull()
  })
})
