import { describe, expect, it } from 'vitest'
import type { RichNode } from '@/core/notifications/types'
import { fieldError, undefinedVariables, variableMenu, withSamples } from './templates'

const para = (...content: RichNode[]): RichNode => ({ type: 'doc', content: [{ type: 'paragraph', content }] })
const text = (t: string): RichNode => ({ type: 'text', text: t })

describe('template rules', () => {
  it('counts a variable as its {key} text in the length rules', () => {
    // 88 characters + "{tenantName}" (12) = 100: allowed; one more character is not
    expect(fieldError(para(text('字'.repeat(88)), { type: 'tenantName' }), '标题')).toBe('')
    expect(fieldError(para(text('字'.repeat(89)), { type: 'tenantName' }), '标题')).toBe('标题最多100字')
    expect(fieldError(para(text('  ')), '正文')).toBe('请填写正文')
    expect(fieldError(para(text('a'.repeat(5001))), '正文')).toBe('正文最多5000字')
  })

  it('names the variables the scope does not allow', () => {
    const docs = [para({ type: 'tenantCount' }), para({ type: 'salesAmount' }, { type: 'expiredTenantCount' })]
    expect(undefinedVariables(docs, ['salesAmount'])).toBe('未定义的变量：租户总数、已到期租户数')
    expect(undefinedVariables(docs, ['salesAmount', 'tenantCount', 'expiredTenantCount'])).toBe('')
  })

  it('offers only the scope variables, hiding empty groups', () => {
    const menu = variableMenu(['reportName', 'tenantCount'])
    expect(menu.map((g) => [g.label, g.items.map((i) => i.label)])).toEqual([
      ['基础信息', ['报表名称']],
      ['租户', ['租户总数']],
    ])
  })

  it('fills the preview with sample values', () => {
    const doc = para(
      ...['generatedAt', 'reportingPeriod', 'reportName', 'tenantName', 'refundAmount', 'grossProfit', 'inStockAcquisitionCost', 'refundCount'].map(
        (type) => ({ type }),
      ),
    )
    const texts = withSamples(doc, '周报').content![0]!.content!.map((n) => n.text)
    expect(texts).toEqual(['2026-11-24 09:00', '2026年11月23日', '周报', '示例租户', '1280.00', '1280.00', '1280.00', '12'])
    expect(withSamples(para({ type: 'reportName' }), undefined).content![0]!.content![0]!.text).toBe('日报')
  })
})
