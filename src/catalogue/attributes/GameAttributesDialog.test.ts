import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { api } from '@/core/api'
import { useIdentityStore } from '@/core/identity'
import type { AttributeSchema } from '../types'
import GameAttributesDialog from './GameAttributesDialog.vue'

const schema: AttributeSchema = {
  groups: [{ id: 'g1', name: '段位信息', sortOrder: 0, enabled: true }],
  definitions: [
    { id: 'd1', groupId: 'g1', code: 'rank', label: '当前段位', controlType: 'select', valueType: 'option', rules: {}, sortOrder: 0,
      enabled: true, requiredOnIntake: true, requiredOnListing: false, isPublic: true, filterable: true, unit: '', helpText: '' },
  ],
  options: [{ id: 'o1', attributeId: 'd1', code: 'gold', label: '黄金', category: '', enabled: true, sortOrder: 0 }],
}

beforeEach(() => {
  setActivePinia(createPinia())
  vi.spyOn(api, 'get').mockImplementation(async () => schema)
})
afterEach(() => {
  document.body.innerHTML = ''
})

async function open(permissions: string[], catalogLocked = false): Promise<string> {
  useIdentityStore().set({ username: 'op', isAdmin: false, isSuperAdmin: false, roles: [], permissions, workspace: 'platform', catalogLocked } as never)
  const w = mount(GameAttributesDialog, { props: { gameId: 'g', gameName: '测试', modelValue: true }, attachTo: document.body })
  await flushPromises()
  await flushPromises()
  const text = document.body.textContent ?? ''
  w.unmount()
  return text
}

describe('attribute designer permissions', () => {
  it.each([
    ['a viewer', ['platform.attributes.view'], false, false],
    ['a manager whose catalogue is locked', ['platform.attributes.view', 'platform.attributes.manage'], true, false],
    ['a manager', ['platform.attributes.view', 'platform.attributes.manage'], false, true],
  ])('%s: preview shown, design and save offered only to an unlocked manager', async (_who, permissions, locked, designs) => {
    const text = await open(permissions, locked)
    expect(text).toContain('测试属性配置')
    expect(text).toContain('当前段位')
    expect(text.includes('表单设计')).toBe(designs)
    expect(text.includes('保存配置')).toBe(designs)
  })
})
