import { describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import { defineChannel } from './events'

describe('defineChannel', () => {
  it('delivers to every listener in order, and a stopped listener hears nothing more', () => {
    const ch = defineChannel<{ id: string }>('test-delivery')
    const heard: string[] = []
    const stopA = ch.subscribe((p) => heard.push(`a:${p.id}`))
    ch.subscribe((p) => heard.push(`b:${p.id}`))
    expect(ch.emit({ id: '1' })).toBe(2)
    stopA()
    expect(ch.emit({ id: '2' })).toBe(1)
    expect(heard).toEqual(['a:1', 'b:1', 'b:2'])
  })

  it('keeps the same function subscribed twice as two listeners', () => {
    const ch = defineChannel('test-twice')
    const fn = vi.fn()
    const stop1 = ch.subscribe(fn)
    ch.subscribe(fn)
    stop1()
    ch.emit()
    expect(fn).toHaveBeenCalledTimes(1)
  })

  it('a throwing listener does not keep the signal from the others', () => {
    const ch = defineChannel<number>('test-throw')
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {})
    const fn = vi.fn()
    ch.subscribe(() => {
      throw new Error('boom')
    })
    ch.subscribe(fn)
    ch.emit(7)
    expect(fn).toHaveBeenCalledWith(7)
    spy.mockRestore()
  })

  it('refuses a second channel of the same name', () => {
    defineChannel('test-dup')
    expect(() => defineChannel('test-dup')).toThrow(/twice/)
  })

  it('ends a listener added in setup when its component unmounts', async () => {
    const ch = defineChannel<string>('test-unmount')
    const fn = vi.fn()
    const Child = defineComponent({
      setup() {
        ch.subscribe(fn)
        return () => h('i')
      },
    })
    const show = ref(true)
    const Parent = defineComponent({ setup: () => () => (show.value ? h(Child) : null) })
    mount(Parent)
    ch.emit('one')
    show.value = false
    await nextTick()
    expect(ch.listeners).toBe(0)
    ch.emit('two')
    expect(fn.mock.calls).toEqual([['one']])
  })
})
