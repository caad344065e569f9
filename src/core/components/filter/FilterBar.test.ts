import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import FilterBar from './FilterBar.vue'
import FilterBarEditor from './FilterBarEditor.vue'
import FilterBarCascaderMenu from './FilterBarCascaderMenu.vue'
import { useFilterSchema, type FilterSchema } from './schema'
import type { CascaderNode, FilterSchemaItem, FilterState } from './types'

afterEach(() => {
  document.body.innerHTML = ''
})

const gameOptions = [
  { value: 1, label: '王者荣耀' },
  { value: 2, label: '和平精英' },
]

function withHolder(schema: FilterSchemaItem[], initial: FilterState = {}, onSearch = vi.fn()) {
  let holder!: FilterSchema
  const Host = defineComponent({
    setup() {
      holder = useFilterSchema({ schema, initial, onSearch })
      return () => h(FilterBar, { schema: holder, resultCount: 12 })
    },
  })
  const w = mount(Host, { attachTo: document.body })
  return { w, holder: () => holder, onSearch }
}

function editor(holder: FilterSchema, index = 0) {
  return mount(FilterBarEditor, { props: { holder, entry: holder.items.value[index]! }, attachTo: document.body })
}

function holderOnly(schema: FilterSchemaItem[], initial: FilterState = {}) {
  let holder!: FilterSchema
  mount(defineComponent({ setup: () => ((holder = useFilterSchema({ schema, initial })), () => null) }))
  return holder
}

describe('FilterBar', () => {
  const schema: FilterSchemaItem[] = [
    { type: 'radio', field: 'status', options: [{ value: '', label: '全部' }, { value: 'on', label: '在售' }] },
    { type: 'input', fixed: true, placeholder: '请输入账号' },
    { type: 'select', field: 'gameId', label: '游戏', options: gameOptions },
    { type: 'select', field: 'serverId', label: '区服', dependsOn: 'gameId', options: [{ value: 9, label: '一区' }] },
    { type: 'number-range', fields: ['minPrice', 'maxPrice'], label: '价格', more: true },
  ]

  it('lays out tabs, search box, chips and the sheet, and applies tabs and search text at once', async () => {
    const { w, holder } = withHolder(schema, { status: '' })
    expect(w.findAll('[role="tab"]').map((t) => t.text())).toEqual(['全部', '在售'])
    expect(w.findAll('.qc-chip').map((c) => c.attributes('data-field'))).toEqual(['gameId', 'serverId'])
    expect(w.text()).toContain('筛选')
    await w.findAll('[role="tab"]')[1]!.trigger('click')
    expect(holder().state.status).toBe('on')
    expect(w.findAll('[role="tab"]')[1]!.attributes('aria-selected')).toBe('true')
    const box = w.find('.qc-filter-bar__box input')
    await box.setValue('  abc  ')
    await box.trigger('change')
    expect(holder().state.keyword).toBe('abc')
    expect(w.text()).toContain('清除')
    await box.setValue('   ')
    await box.trigger('change')
    expect(holder().state).not.toHaveProperty('keyword')
  })

  it('sends one search for a burst of keystrokes in a live search box', async () => {
    vi.useFakeTimers()
    try {
      const onSearch = vi.fn()
      const { w } = withHolder([{ type: 'input', fixed: true, event: 'input', placeholder: '搜索账号' }], {}, onSearch)
      const box = w.find('.qc-filter-bar__box input')
      for (const text of ['Q', 'QC', 'QC1', 'QC12', ' QC123 ']) {
        await box.setValue(text)
        vi.advanceTimersByTime(100)
      }
      expect(onSearch).not.toHaveBeenCalled()
      vi.advanceTimersByTime(200)
      expect(onSearch).toHaveBeenCalledTimes(1)
      expect(onSearch).toHaveBeenCalledWith({ keyword: 'QC123' })
    } finally {
      vi.useRealTimers()
    }
  })

  it('shows the value on a set chip, blocks dependents and clears them with their owner', async () => {
    const { w, holder } = withHolder(schema, {})
    const server = () => w.find('.qc-chip[data-field="serverId"] .qc-chip__main')
    expect(server().attributes('disabled')).toBeDefined()
    expect(server().attributes('title')).toBe('请先选择游戏')
    holder().write('gameId', 2)
    holder().change(holder().items.value[2]!.schema)
    holder().write('serverId', 9)
    await nextTick()
    expect(w.find('.qc-chip[data-field="gameId"]').text()).toBe('游戏：和平精英')
    expect(server().attributes('disabled')).toBeUndefined()
    expect(w.find('.qc-chip[data-field="serverId"]').classes()).toContain('is-set')
    expect(w.text()).toContain('清空')
    await w.find('[aria-label="清除游戏"]').trigger('click')
    expect(holder().state).toEqual({})
    expect(w.find('.qc-chip[data-field="serverId"] .qc-chip__clear').exists()).toBe(false)
    expect(w.text()).not.toContain('清空')
  })

  it('counts set items on the sheet button and lists groups in the sheet', async () => {
    const { w, holder } = withHolder(schema, {})
    holder().write('minPrice', 10)
    await nextTick()
    expect(w.find('.qc-sheet-badge').text()).toContain('1')
    await w.find('.qc-sheet-badge button').trigger('click')
    await flushPromises()
    const sheet = document.body.querySelector('.qc-sheet')!
    expect(sheet.textContent).toContain('设置全部筛选条件，改动立即生效')
    expect([...sheet.querySelectorAll('h4')].map((x) => x.textContent)).toEqual(['常用', '更多条件'])
    expect([...sheet.querySelectorAll('.qc-sheet__value')].map((x) => x.textContent!.trim())).toEqual([
      '不限',
      '请先选择游戏',
      '≥ 10',
    ])
    expect(sheet.textContent).toContain('查看 12 个结果')
    // no search box with eight items or fewer
    expect(sheet.querySelector('.qc-sheet__search')).toBeNull()
  })
})

describe('FilterBarSheet search', () => {
  it('filters conditions by name with more than eight, says when none match, and forgets the query on close', async () => {
    const schema: FilterSchemaItem[] = Array.from({ length: 9 }, (_, i) => ({
      type: 'input',
      field: `f${i}`,
      label: i === 4 ? 'Price 价格' : `条件${i}`,
      more: i > 5,
    }))
    const { w } = withHolder(schema)
    await w.find('.qc-sheet-badge button').trigger('click')
    await flushPromises()
    const sheet = document.body.querySelector('.qc-sheet')!
    const search = sheet.querySelector<HTMLInputElement>('input[placeholder="搜索条件名"]')!
    search.value = 'price'
    search.dispatchEvent(new Event('input'))
    await flushPromises()
    expect([...sheet.querySelectorAll('.qc-sheet__item')].map((x) => x.getAttribute('data-field'))).toEqual(['f4'])
    search.value = '没有这个'
    search.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(sheet.textContent).toContain('没有匹配的条件')
    ;[...sheet.querySelectorAll('button')].find((b) => b.textContent?.trim() === '查看 12 个结果')!.click()
    await flushPromises()
    w.findComponent({ name: 'ElDrawer' }).vm.$emit('closed')
    await flushPromises()
    expect(search.value).toBe('')
  })
})

describe('FilterBarEditor', () => {
  const many = Array.from({ length: 9 }, (_, i) => ({ value: i, label: `选项${i}` }))

  it('picks a single option and closes; picking the chosen one only closes', async () => {
    const holder = holderOnly([{ type: 'select', field: 'g', options: gameOptions }])
    const change = vi.fn()
    holder.onChange(change)
    const w = editor(holder)
    await w.findAll('[role="option"]')[1]!.trigger('click')
    expect(holder.state.g).toBe(2)
    expect(w.emitted('close')).toHaveLength(1)
    await w.findAll('[role="option"]')[1]!.trigger('click')
    expect(change).toHaveBeenCalledTimes(1)
    expect(w.emitted('close')).toHaveLength(2)
  })

  it('toggles multiple choices and stays open; searches long lists; runs the action', async () => {
    const onSelect = vi.fn()
    const holder = holderOnly([{ type: 'select', field: 'g', multiple: true, options: many, action: { label: '管理选项', onSelect } }])
    const w = editor(holder)
    await w.findAll('[role="option"]')[2]!.trigger('click')
    await w.findAll('[role="option"]')[4]!.trigger('click')
    await w.findAll('[role="option"]')[2]!.trigger('click')
    expect(holder.state.g).toEqual([4])
    expect(w.emitted('close')).toBeUndefined()
    await w.find('input[placeholder="搜索"]').setValue('8')
    expect(w.findAll('[role="option"]').map((o) => o.text())).toEqual(['选项8'])
    await w.find('input[placeholder="搜索"]').setValue('无此项')
    expect(w.text()).toContain('暂无选项')
    await w.find('.qc-filter-editor__action').trigger('click')
    expect(onSelect).toHaveBeenCalledOnce()
    expect(w.emitted('close')).toHaveLength(1)
  })

  it.each([
    ['among options', gameOptions],
    ['with no options yet', []],
  ])('an action entry %s is not a value: choosing it keeps the value and reports no change', async (_, options) => {
    const onSelect = vi.fn()
    const holder = holderOnly([{ type: 'select', field: 'g', options, action: { label: '管理选项', onSelect } }], { g: 2 })
    const change = vi.fn()
    holder.onChange(change)
    const w = editor(holder)
    expect(w.findAll('[role="option"]').map((o) => o.text())).not.toContain('管理选项')
    await w.find('.qc-filter-editor__action').trigger('click')
    expect(onSelect).toHaveBeenCalledOnce()
    expect(holder.state.g).toBe(2)
    expect(change).not.toHaveBeenCalled()
    expect(w.emitted('close')).toHaveLength(1)
  })

  it('rejects a range the validation refuses and writes nothing', async () => {
    const holder = holderOnly([
      { type: 'number-range', fields: ['lo', 'hi'], min: 0, validation: (s) => (s.lo as number) <= (s.hi as number) || '最低不能高于最高' },
    ])
    const w = editor(holder)
    const inputs = w.findAll('input')
    await inputs[0]!.setValue('5')
    await inputs[1]!.setValue('3')
    await w.find('form').trigger('submit')
    expect(w.find('[role="alert"]').text()).toBe('最低不能高于最高')
    expect(holder.state).toEqual({})
    await inputs[0]!.setValue('-1')
    await w.find('form').trigger('submit')
    expect(w.find('[role="alert"]').text()).toBe('请输入 0 ~ +∞ 之间的数字')
    await inputs[0]!.setValue('1')
    await w.find('form').trigger('submit')
    expect(holder.state).toEqual({ lo: 1, hi: 3 })
    expect(w.emitted('close')).toHaveLength(1)
  })

  it('submits trimmed text from the input editor', async () => {
    const holder = holderOnly([{ type: 'input', field: 'note' }])
    const w = editor(holder)
    await w.find('input').setValue('  备注 ')
    await w.find('form').trigger('submit')
    expect(holder.state.note).toBe('备注')
  })

  it('heads the date range with placeholders and the month limit, and writes ISO dates', async () => {
    const holder = holderOnly([{ type: 'date-range', fields: ['from', 'to'], months: 12 }])
    const w = editor(holder)
    expect(w.find('.qc-filter-editor__date-head').text()).toBe('开始日期 ~ 结束日期最长 12 个月')
    const panel = w.findComponent({ name: 'ElDatePickerPanel' })
    const disabled = () => panel.props('disabledDate') as (d: Date) => boolean
    expect(disabled()(new Date(2030, 0, 1))).toBe(false)
    panel.vm.$emit('calendar-change', [new Date(2026, 0, 15), null])
    await nextTick()
    expect(w.find('.qc-filter-editor__date-head').text()).toContain('2026-01-15 ~ 结束日期')
    expect(disabled()(new Date(2027, 0, 15))).toBe(false)
    expect(disabled()(new Date(2027, 0, 16))).toBe(true)
    panel.vm.$emit('update:modelValue', [new Date(2026, 0, 5), new Date(2026, 1, 1)])
    await nextTick()
    expect(holder.state).toEqual({ from: '2026-01-05', to: '2026-02-01' })
    expect(w.emitted('close')).toHaveLength(1)
  })

  it('shows the zh-CN calendar with weeks starting on Monday', async () => {
    const holder = holderOnly([{ type: 'date-range', fields: ['from', 'to'] }])
    const w = editor(holder)
    await flushPromises()
    const heads = w.findAll('table.el-date-table th').map((th) => th.text())
    expect(heads.slice(0, 7)).toEqual(['一', '二', '三', '四', '五', '六', '日'])
    expect(w.findAll('table.el-date-table')).toHaveLength(2)
  })
})

describe('FilterBarCascaderMenu', () => {
  const tree: CascaderNode[] = [
    {
      label: '王者',
      value: 1,
      field: 'gameId',
      children: [
        { label: '安卓', value: 'a', field: 'serverId' },
        { label: '苹果', value: 'i', field: 'serverId' },
      ],
    },
    { label: '锁定', value: 2, field: 'gameId', selectable: false, children: [{ label: '一区', value: 'x', field: 'serverId' }] },
  ]

  it('opens submenus with a "全部" entry for selectable parents and picks paths', async () => {
    const w = mount(FilterBarCascaderMenu, { props: { nodes: tree, picked: [] } })
    await w.findAll('[role="menuitem"]')[0]!.trigger('click')
    expect(w.findAll('.qc-cascader__pane')[1]!.text()).toBe('全部王者安卓苹果')
    await w.findAll('.qc-cascader__pane')[1]!.findAll('[role="menuitem"]')[0]!.trigger('click')
    expect(w.emitted('pick')![0]![0]).toEqual([tree[0]])
    await w.findAll('[role="menuitem"]')[1]!.trigger('click')
    expect(w.findAll('.qc-cascader__pane')[1]!.text()).toBe('一区')
  })

  it('writes every key of the item from the picked path through the editor', async () => {
    const holder = holderOnly([{ type: 'cascader', fields: ['gameId', 'serverId'], label: '区服', options: tree }], { serverId: 'a', gameId: 1 })
    const w = editor(holder)
    expect(w.findAll('.is-picked').map((x) => x.text())).toEqual(['王者', '安卓'])
    const menu = w.findComponent(FilterBarCascaderMenu)
    menu.vm.$emit('pick', [tree[0]])
    await nextTick()
    expect(holder.state).toEqual({ gameId: 1 })
  })
})
