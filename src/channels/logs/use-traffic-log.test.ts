import { describe, expect, it } from 'vitest'
import { itemKeys } from '@/core/components'
import { logSchema } from './use-traffic-log'

const options = { tenants: [{ id: 't1', name: '星河数码' }], stores: [{ id: 's1', name: '一号店', tenantId: 't1' }, { id: 's2', name: '', tenantId: 't9' }] }
const keys = (kind: Parameters<typeof logSchema>[0]) => logSchema(kind, options).flatMap(itemKeys)

describe('traffic log filters', () => {
  it('gives each kind its own filters, first ones first', () => {
    expect(keys('platform-push')).toEqual(['code', 'taskCode', 'platform', 'operation', 'result', 'tenantId', 'storeId', 'fromDay', 'toDay', 'keyword'])
    expect(keys('platform-risk')).toEqual(['keyword', 'platform', 'tenantId', 'fromDay', 'toDay'])
    expect(keys('task-steps')).toEqual(['taskCode', 'code', 'taskType', 'event', 'platform', 'result', 'tenantId', 'storeId', 'fromDay', 'toDay', 'keyword'])
    expect(keys('inventory-sync')).not.toContain('taskType')
    // the store-session trail has no task or code filter
    expect(keys('store-sessions')).toEqual(['event', 'platform', 'result', 'tenantId', 'storeId', 'fromDay', 'toDay', 'keyword'])
  })

  it('names each store with its tenant, else the tenant id', () => {
    const store = logSchema('platform-push', options).find((i) => i.field === 'storeId')!
    expect((store.options as () => { label: string }[])().map((o) => o.label)).toEqual(['一号店 · 星河数码', 's2 · t9'])
  })
})
