import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { api, setNoticeSink, type Notice } from '@/core/api'
import type { FieldDescription } from '@/core/components/business-form'
import AttributeImageField from './AttributeImageField.vue'

const field = (accountId?: string): FieldDescription => ({ name: 'attribute_pics', label: '皮肤图', type: 'image', accountId })
let notices: Notice[]
let prevSink: ReturnType<typeof setNoticeSink>
beforeEach(() => {
  notices = []
  prevSink = setNoticeSink((n) => notices.push(n))
  vi.spyOn(api, 'get').mockResolvedValue({ data: 'AAAA', mimeType: 'image/png' })
})
afterEach(() => {
  setNoticeSink(prevSink)
  document.body.innerHTML = ''
})

function mountField(value: unknown, accountId?: string) {
  const update = vi.fn()
  const w = mount(AttributeImageField, { props: { field: field(accountId), value, update }, attachTo: document.body })
  update.mockImplementation((v: unknown) => w.setProps({ value: v }))
  return { w, update }
}
const png = (name: string) => new File([new Uint8Array([137, 80, 78, 71])], name, { type: 'image/png' })
async function pick(w: ReturnType<typeof mountField>['w'], files: File[]): Promise<void> {
  const input = w.find('input[type="file"]')
  Object.defineProperty(input.element, 'files', { value: files, configurable: true })
  await input.trigger('change')
  await flushPromises()
  await flushPromises()
}

describe('attribute image field', () => {
  it('a new account cannot upload yet', () => {
    const { w } = mountField(null)
    expect(w.text()).toContain('保存账号后可上传图片')
    expect(w.find('[data-test="attribute-image-upload"]').exists()).toBe(false)
  })

  it('uploads as "attribute" and appends the new ids, never beyond nine', async () => {
    const post = vi.spyOn(api, 'post').mockImplementation(async () => ({ id: `new${post.mock.calls.length}` }))
    const held = ['s1', 's2', 's3', 's4', 's5', 's6', 's7']
    const { w, update } = mountField(held, 'a1')
    await flushPromises()
    expect(w.findAll('.qc-attr-images__thumb')).toHaveLength(7)

    await pick(w, [png('1.png'), png('2.png'), png('3.png')])
    await vi.waitFor(() => expect(update).toHaveBeenCalledTimes(2))
    expect(post).toHaveBeenCalledTimes(2)
    expect(post.mock.calls[0]![0]).toBe('/game-accounts/a1/screenshots')
    expect(post.mock.calls[0]![1]).toMatchObject({ purpose: 'attribute', mimeType: 'image/png' })
    expect(update).toHaveBeenLastCalledWith([...held, 'new1', 'new2'])
    expect(w.emitted('uploaded')).toHaveLength(2)
    expect(notices.map((n) => n.message)).toContain('最多上传 9 张图片')
    expect(w.find('[data-test="attribute-image-upload"]').exists()).toBe(false)
  })

  it('removes a picture from the value, leaving null when none is left', async () => {
    const { w, update } = mountField(['s1', 's2'], 'a1')
    await flushPromises()
    const removeButtons = () => w.findAll('button').filter((b) => b.text() === '移除')
    await removeButtons()[0]!.trigger('click')
    expect(update).toHaveBeenLastCalledWith(['s2'])
    await removeButtons()[0]!.trigger('click')
    expect(update).toHaveBeenLastCalledWith(null)
  })

  it('read-only: pictures can be copied but not removed or added', async () => {
    const w = mount(AttributeImageField, { props: { field: field('a1'), value: ['s1'], update: vi.fn(), readonly: true } })
    await flushPromises()
    const texts = w.findAll('button').map((b) => b.text())
    expect(texts).toContain('复制')
    expect(texts).not.toContain('移除')
    expect(w.find('[data-test="attribute-image-upload"]').exists()).toBe(false)
  })
})
