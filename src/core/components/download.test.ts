import { afterEach, describe, expect, it, vi } from 'vitest'
import { cleanFileName, decodeBase64, downloadFilePayload, setDesktopSaver } from './download'

afterEach(() => {
  setDesktopSaver(null)
  delete window.__QC_HOST__
})

describe('file payload download', () => {
  it.each([
    ['库存.xlsx', '库存.xlsx'],
    ['../../etc/passwd', 'etcpasswd'],
    ['a\\b/c.csv', 'abc.csv'],
    ['报表\u0000\n\t.csv', '报表.csv'],
    ['...hidden', 'hidden'],
    ['星河<数码>:"日志"|?*.ndjson', '星河数码日志.ndjson'],
    ['  ', '下载文件'],
    [undefined, '下载文件'],
  ])('cleans %j to %j', (name, cleaned) => {
    expect(cleanFileName(name)).toBe(cleaned)
  })

  it('decodes Base64 into bytes, including line breaks', () => {
    expect([...decodeBase64('5Lit\nAP8=')]).toEqual([0xe4, 0xb8, 0xad, 0x00, 0xff])
  })

  it('saves through an anchor with the file name and type in a browser', async () => {
    const created: Blob[] = []
    const createURL = vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => (created.push(b as Blob), 'blob:x'))
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {})
    await downloadFilePayload({ fileName: 'a/b.csv', mimeType: 'text/csv', data: btoa('x,y\n1,2') })
    expect(createURL).toHaveBeenCalledOnce()
    expect(click).toHaveBeenCalledOnce()
    expect((click.mock.contexts[0] as HTMLAnchorElement).download).toBe('ab.csv')
    expect(created[0]!.type).toBe('text/csv')
    expect(await created[0]!.text()).toBe('x,y\n1,2')
    expect(document.querySelector('a[download]')).toBeNull()
  })

  it('hands the file to the host saver inside the desktop host', async () => {
    window.__QC_HOST__ = { desktop: true, platform: 'linux', invoke: vi.fn() }
    const saver = vi.fn(async () => {})
    setDesktopSaver(saver)
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click')
    await downloadFilePayload({ fileName: '报表\n.xlsx', mimeType: 'application/vnd.ms-excel', data: 'AAE=' })
    expect(saver).toHaveBeenCalledWith({ fileName: '报表.xlsx', mimeType: 'application/vnd.ms-excel', data: 'AAE=' })
    expect(click).not.toHaveBeenCalled()
  })

  it('fails on content that is not Base64 and saves nothing', async () => {
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click')
    await expect(downloadFilePayload({ fileName: 'x', mimeType: 'text/plain', data: '***' })).rejects.toThrow('文件内容无效，无法下载')
    expect(click).not.toHaveBeenCalled()
  })
})
