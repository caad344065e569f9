// One body row of the data table, a component of its own: a change of the selection, the summary or
// another row draws again only the rows whose own values changed. Written as a render function, so a
// cell is its <td> and the content, without a wrapper element or a component in between.
import { defineComponent, h, type PropType, type Slots, type VNodeChild } from 'vue'
import { ArrowRight } from '@element-plus/icons-vue'
import { ElIcon } from 'element-plus'
import { isEmptyCell } from '@/core/format'
import { cellText, copyCell } from './cells'
import type { LeafLayout } from './columns'
import type { RowLine } from './use-table-rows'

const COPY_ICON =
  'M5 2h7a2 2 0 0 1 2 2v7h-1.5V4a.5.5 0 0 0-.5-.5H5V2Zm-2 3h7a1 1 0 0 1 1 1v7a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1Zm.5 1.5v6h6v-6h-6Z'

// the table's own row type: a render-function component cannot be generic as the table is
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type AnyRow = any

function cellContent(leaf: LeafLayout<AnyRow>, line: RowLine<AnyRow>, c: number, slots: Slots, slot: string | undefined): VNodeChild {
  const column = leaf.column
  const value = line.cells[c]
  if (slot) return slots[slot]?.({ row: line.row, value, column, index: line.index })
  if (column.customRender) return column.customRender({ row: line.row, value, index: line.index })
  const text = cellText(column, value)
  if (column.format === 'ellipsis') return h('span', { class: 'qc-table__ellipsis', title: text }, text)
  if (column.format === 'copy')
    return h('span', { class: 'qc-table__copy' }, [
      h('span', text),
      isEmptyCell(value)
        ? null
        : h(
            'button',
            {
              type: 'button',
              class: 'qc-table__copy-btn',
              'aria-label': '复制',
              onClick: (e: Event) => {
                e.stopPropagation()
                void copyCell(String(value))
              },
            },
            h('svg', { viewBox: '0 0 16 16', width: '12', height: '12', 'aria-hidden': 'true' }, h('path', { fill: 'currentColor', d: COPY_ICON })),
          ),
    ])
  return text
}

export default defineComponent({
  name: 'DataTableRow',
  props: {
    line: { type: Object as PropType<RowLine<AnyRow>>, required: true },
    leaves: { type: Array as PropType<LeafLayout<AnyRow>[]>, required: true },
    /** per leaf: its class list and style */
    cellClasses: { type: Array as PropType<unknown[]>, required: true },
    cellStyles: { type: Array as PropType<(Record<string, string> | undefined)[]>, required: true },
    /** the table's slots (one object for the table's life) and the slot serving each column */
    slots: { type: Object as PropType<Slots>, required: true },
    cellSlots: { type: Object as PropType<Record<string, string | undefined>>, required: true },
    hasExpander: Boolean,
    expanded: Boolean,
    selectionOn: Boolean,
    selectable: Boolean,
    selected: Boolean,
    checkDisabled: Boolean,
    checkLabel: { type: String, default: '' },
    toggleExpanded: { type: Function as PropType<(key: string) => void>, required: true },
    toggleRow: { type: Function as PropType<(line: RowLine<AnyRow>) => void>, required: true },
    dblclick: { type: Function as PropType<(row: AnyRow) => void>, required: true },
  },
  setup(p) {
    return () => {
      const line = p.line
      const tds: VNodeChild[] = []
      if (p.hasExpander)
        tds.push(
          h(
            'td',
            { class: 'qc-table__control qc-table__fixed', style: { left: '0' } },
            line.expandable
              ? h(
                  'button',
                  {
                    type: 'button',
                    class: ['qc-table__expander', { 'is-open': p.expanded }],
                    'aria-expanded': p.expanded,
                    'aria-label': p.expanded ? '收起' : '展开',
                    onClick: () => p.toggleExpanded(line.key),
                  },
                  h(ElIcon, null, () => h(ArrowRight)),
                )
              : undefined,
          ),
        )
      if (p.selectionOn)
        tds.push(
          h(
            'td',
            { class: 'qc-table__control qc-table__fixed', style: { left: p.hasExpander ? '40px' : '0' } },
            p.selectable
              ? h('input', {
                  type: 'checkbox',
                  class: 'qc-table__check',
                  checked: p.selected,
                  disabled: p.checkDisabled,
                  'aria-label': p.checkLabel,
                  onChange: () => p.toggleRow(line),
                })
              : undefined,
          ),
        )
      p.leaves.forEach((leaf, c) => {
        const content = cellContent(leaf, line, c, p.slots, p.cellSlots[leaf.column.key])
        // a tree's deeper rows step in; the wrapper exists only for them
        const inner = c === 0 && line.depth ? h('div', { class: 'qc-table__cell', style: { paddingLeft: `${line.depth * 16}px` } }, [content]) : content
        tds.push(h('td', { key: leaf.column.key, class: p.cellClasses[c], style: p.cellStyles[c] }, [inner]))
      })
      return h(
        'tr',
        { class: ['qc-table__row', { 'is-selected': p.selected }], 'data-row-key': line.key, onDblclick: () => p.dblclick(line.row) },
        tds,
      )
    }
  },
})
