import { describe, expect, it } from 'vitest'
import { plainText } from './rich'
import type { RichNode } from './types'

const t = (text: string): RichNode => ({ type: 'text', text })
const p = (...content: RichNode[]): RichNode => ({ type: 'paragraph', content })
const item = (...content: RichNode[]): RichNode => ({ type: 'listItem', content: [p(...content)] })

describe('plain text of a rich document', () => {
  const doc: RichNode = {
    type: 'doc',
    content: [
      { type: 'heading', attrs: { level: 2 }, content: [{ type: 'tenantName' }, t(' 日报')] },
      p(t('销售额：'), { type: 'salesAmount' }, { type: 'hardBreak' }, t('次行')),
      { type: 'bulletList', content: [item(t('甲')), item(t('乙'))] },
      { type: 'orderedList', attrs: { start: 3 }, content: [item(t('三')), item(t('四'))] },
      { type: 'orderedList', content: [item(t('一'))] },
      { type: 'horizontalRule' },
      { type: 'callout', content: [t('未知节点')] },
    ],
  }

  it('joins blocks by line breaks, numbers lists from their start and writes variables as keys', () => {
    expect(plainText(doc)).toBe(
      ['{tenantName} 日报', '销售额：{salesAmount}', '次行', '• 甲', '• 乙', '3. 三', '4. 四', '1. 一', '──────────', '未知节点'].join('\n'),
    )
  })

  it('writes variables as labels for reading', () => {
    expect(plainText({ type: 'doc', content: [p({ type: 'salesAmount' }, t('/'), { type: 'mystery' })] }, 'label')).toBe('{销售额}/')
  })

  it('gives nothing for what is no document', () => {
    expect(plainText(null)).toBe('')
    expect(plainText('text')).toBe('')
  })
})
