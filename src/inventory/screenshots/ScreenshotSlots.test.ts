import { describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import ScreenshotSlots from './ScreenshotSlots.vue'
import { memoryScreenshots } from './slots'

const png = (name: string) => new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47, name.charCodeAt(0)])], name, { type: 'image/png' })

function setup(editable = true) {
  const shots = memoryScreenshots()
  const wrapper = mount(ScreenshotSlots, {
    props: { images: shots.state.items, ops: shots.ops, editable, label: '新录入账号' },
    attachTo: document.body,
  })
  const drop = async (purpose: string, files: File[]) => {
    await wrapper.get(`[data-testid=slot-${purpose}]`).trigger('drop', { dataTransfer: { files } })
    // preparation reads each file asynchronously
    for (let i = 0; i < 20; i++) {
      await flushPromises()
      await new Promise((r) => setTimeout(r, 5))
    }
  }
  return { shots, wrapper, drop }
}

describe('dropping files on the slots', () => {
  it('three on 首图 keep only the last; three on 详情图 add all three; non-images are ignored', async () => {
    const { shots, drop, wrapper } = setup()
    await drop('cover', [png('a'), png('b'), png('c')])
    await drop('product_detail', [png('d'), new File(['x'], 'notes.txt', { type: 'text/plain' }), png('e'), png('f')])
    const summary = shots.state.items.map((i) => [i.purpose, atob(i.prepared.data).slice(-1)])
    expect(summary).toEqual([
      ['cover', 'c'],
      ['product_detail', 'd'],
      ['product_detail', 'e'],
      ['product_detail', 'f'],
    ])
    await wrapper.setProps({ images: [...shots.state.items] })
    // A filled single-image slot offers no upload tile; a multi-image one offers "继续添加".
    expect(wrapper.get('[data-testid=slot-cover]').find('.qc-shots__upload').exists()).toBe(false)
    expect(wrapper.get('[data-testid=slot-product_detail]').get('.qc-shots__upload').text()).toBe('继续添加')
    expect(wrapper.get('[data-testid=slot-product_detail]').text()).toContain('3 张')
    wrapper.unmount()
  })

  it('a second drop on a filled single-image slot replaces its image', async () => {
    const { shots, drop, wrapper } = setup()
    await drop('wallet', [png('a')])
    const first = shots.state.items[0]!.id
    await wrapper.setProps({ images: [...shots.state.items] })
    await drop('wallet', [png('b'), png('z')])
    expect(shots.state.items).toHaveLength(1)
    expect(shots.state.items[0]!.id).not.toBe(first)
    expect(atob(shots.state.items[0]!.prepared.data).slice(-1)).toBe('z')
    wrapper.unmount()
  })

  it('read-only slots show only what they hold and take no files', async () => {
    const { shots, wrapper, drop } = setup(false)
    expect(wrapper.findAll('.qc-shots__slot')).toHaveLength(0)
    await shots.ops.add('internal', [{ data: 'AA==', mimeType: 'image/png' }])
    await wrapper.setProps({ images: [...shots.state.items] })
    expect(wrapper.findAll('.qc-shots__slot').map((s) => s.attributes('data-slot-purpose'))).toEqual(['internal'])
    expect(wrapper.find('.qc-shots__upload').exists()).toBe(false)
    expect(wrapper.text()).not.toContain('删除')
    await drop('internal', [png('a')])
    expect(shots.state.items).toHaveLength(1)
    wrapper.unmount()
  })
})
