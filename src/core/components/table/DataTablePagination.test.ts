import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import DataTablePagination from './DataTablePagination.vue'

afterEach(() => {
  document.body.innerHTML = ''
})

const labels = (w: ReturnType<typeof mount>) => w.findAll('.qc-pagination__pages > *').map((b) => b.attributes('aria-label') ?? b.text())

describe('DataTablePagination', () => {
  it('labels its page buttons and moves between pages', async () => {
    const w = mount(DataTablePagination, { props: { total: 95, page: { pageIndex: 4, pageSize: 10 } } })
    expect(w.text()).toContain('共 95 条')
    expect(labels(w)).toEqual(['上一页', '第 1 页', '…', '第 4 页', '第 5 页', '第 6 页', '…', '第 10 页', '下一页'])
    expect(w.find('[aria-current="page"]').text()).toBe('5')
    await w.find('[aria-label="下一页"]').trigger('click')
    await w.find('[aria-label="第 10 页"]').trigger('click')
    await w.find('[aria-label="第 5 页"]').trigger('click')
    expect(w.emitted('update:page')).toEqual([[{ pageIndex: 5, pageSize: 10 }], [{ pageIndex: 9, pageSize: 10 }]])
  })

  it('stays put at the ends and while disabled', async () => {
    const w = mount(DataTablePagination, { props: { total: 0, page: { pageIndex: 0, pageSize: 20 } } })
    expect(labels(w)).toEqual(['上一页', '第 1 页', '下一页'])
    expect(w.find('[aria-label="上一页"]').attributes('disabled')).toBeDefined()
    expect(w.find('[aria-label="下一页"]').attributes('disabled')).toBeDefined()
    await w.setProps({ total: 100, disabled: true })
    await w.find('[aria-label="第 2 页"]').trigger('click')
    expect(w.emitted('update:page')).toBeUndefined()
  })

  it('offers the page sizes as "N 条/页" and returns to the first page on a change', async () => {
    const w = mount(DataTablePagination, {
      props: { total: 500, page: { pageIndex: 3, pageSize: 30 }, pageSizes: [20, 50] },
      attachTo: document.body,
    })
    const select = w.find('select[aria-label="每页条数"]')
    expect(select.findAll('option').map((o) => o.text())).toEqual(['20 条/页', '30 条/页', '50 条/页'])
    expect((select.element as HTMLSelectElement).value).toBe('30')
    await select.setValue('50')
    expect(w.emitted('update:page')).toEqual([[{ pageIndex: 0, pageSize: 50 }]])
  })

  it('shows the selected count and a batch menu that is off while nothing is selected', async () => {
    const w = mount(DataTablePagination, {
      props: { total: 5, page: { pageIndex: 0, pageSize: 20 }, showBatch: true, selectedCount: 0, batchOptions: [{ key: 'a', label: '批量上架' }] },
    })
    expect(w.text()).toContain('已选 0 条')
    expect(w.find('.qc-pagination__left button').attributes('disabled')).toBeDefined()
    await w.setProps({ selectedCount: 2 })
    expect(w.text()).toContain('已选 2 条')
    expect(w.find('.qc-pagination__left button').attributes('disabled')).toBeUndefined()
  })
})
