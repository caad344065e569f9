import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import LoginShowcase from './LoginShowcase.vue'

describe('LoginShowcase', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'Date'] })
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('counts up, feeds new rows, rotates cards, and stops everything when closed', async () => {
    const w = mount(LoginShowcase)
    const figure = () => w.findAll('.sc-figure-value').map((e) => Number(e.text()))
    const rows = () => w.findAll('.sc-row').length
    const day = () => w.find('.sc-feed-day').text()
    const cards = () => w.findAll('.sc-card-title').map((e) => e.text())

    expect(figure()).toEqual([0, 0, 0, 0])
    const firstCards = cards()
    const rowsAtStart = rows()
    const dayAtStart = day()

    vi.advanceTimersByTime(1500)
    await w.vm.$nextTick()
    expect(figure()).toEqual([86, 64, 23, 5])

    vi.advanceTimersByTime(3200 * 2 - 1500)
    await w.vm.$nextTick()
    expect(rows()).toBe(rowsAtStart + 2)
    expect(day()).not.toBe(dayAtStart)
    expect(cards()).not.toEqual(firstCards)

    w.unmount()
    expect(vi.getTimerCount()).toBe(0)
  })
})
