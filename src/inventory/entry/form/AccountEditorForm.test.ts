import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { api } from '@/core/api'
import { useCatalogStore } from '@/core/reference-lists'
import { useIdentityStore } from '@/core/identity'
import type { AttributeSchema } from '@/catalogue/types'
import type { GameAccount } from '@/inventory/types'
import AccountEditorForm from './AccountEditorForm.vue'
import type { AccountEditorFormApi } from './types'

const def = (id: string, label: string, requiredOnIntake = false) => ({
  id, groupId: '', code: id, label, controlType: 'text' as const, valueType: 'string' as const, rules: {}, sortOrder: 0,
  enabled: true, requiredOnIntake, requiredOnListing: false, isPublic: false, filterable: false, unit: '', helpText: '',
})
const schemas: Record<string, AttributeSchema> = {
  g1: { groups: [], definitions: [def('d1', '角色名', true), def('d2', '备注')], options: [] },
  g2: { groups: [], definitions: [def('e1', '战区')], options: [] },
}
const games = [
  { id: 'g1', name: '三角洲行动', enabled: true, fieldSettings: { password: { required: false, visible: true }, realNameStatus: { required: false, visible: true } },
    accountTypes: [{ code: 'QQ', name: '安卓QQ', enabled: true, sortOrder: 0, platforms: {} }] },
  { id: 'g2', name: '王者荣耀', enabled: true, fieldSettings: { rebindAt: { required: false, visible: true } }, accountTypes: [] },
]
const servers = [{ id: 's1', gameId: 'g1', parentId: '', name: '一区', enabled: true, selectable: true, sortOrder: 0 }]

beforeEach(() => {
  setActivePinia(createPinia())
  useIdentityStore().set({
    username: 'merchant', isAdmin: true, roles: [], workspace: 'tenant', actorId: 'u1',
    permissions: ['account.view', 'account.create', 'account.edit', 'account.screenshots', 'account.cost'],
  } as never)
  const catalog = useCatalogStore()
  catalog.replace('games', games as never)
  catalog.replace('game-servers', servers as never)
  vi.spyOn(api, 'get').mockImplementation(async (path: string) => {
    const m = /\/games\/(\w+)\/attribute-form/.exec(path)
    if (m) return schemas[m[1]!]
    if (path.startsWith('/game-accounts/')) return { account: {}, screenshots: [] }
    throw new Error(`unexpected ${path}`)
  })
})
afterEach(() => {
  document.body.innerHTML = ''
})

async function settle(): Promise<void> {
  for (let i = 0; i < 4; i++) {
    await flushPromises()
    await nextTick()
  }
}
const formApi = (w: VueWrapper) => w.vm as unknown as AccountEditorFormApi
const field = (w: VueWrapper, name: string) => w.find(`[data-field="${name}"]`)
const button = (text: string) =>
  [...document.body.querySelectorAll<HTMLButtonElement>('.qc-confirm button')].find((b) => b.textContent?.trim() === text)
async function tab(title: string): Promise<void> {
  ;[...document.body.querySelectorAll<HTMLElement>('.el-tabs__item')].find((t) => t.textContent?.trim() === title)!.click()
  await settle()
}
const confirmations = () => document.body.querySelectorAll('.qc-confirm__body').length

/** Picks an option of a select field through the form's change path, as the control does. */
async function choose(w: VueWrapper, name: string, value: unknown): Promise<void> {
  const control = w.findAllComponents({ name: 'BusinessFormControl' }).find((c) => c.props('field').name === name)!
  control.vm.$emit('update', value)
  await settle()
}

// Whole forms with the component kit render slowly on a busy machine.
describe('AccountEditorForm', { timeout: 20000 }, () => {
  it('switching an already chosen game asks first, one question at a time, and clears only type, server and attributes', async () => {
    const w = mount(AccountEditorForm, {
      props: { preset: { gameId: 'g1', accountType: 'QQ', serverId: 's1', loginAccount: 'zhang01', sellingPrice: '180.00' } },
      attachTo: document.body,
    })
    await settle()
    await field(w, 'attribute_d1').find('input').setValue('老张')
    expect(formApi(w).summary()).toEqual({ account: 'zhang01', game: '三角洲行动', server: '安卓QQ · 一区' })

    await choose(w, 'gameId', 'g2')
    expect(document.body.textContent).toContain('切换游戏将清空原游戏的账号类型、区服和属性，其他已填写资料将保留')
    expect(formApi(w).snapshot()).toEqual({ gameId: 'g1', accountType: 'QQ', serverId: 's1' })
    // A second change while the question is open is refused and asks nothing more.
    await choose(w, 'gameId', 'g2')
    expect(confirmations()).toBe(1)

    button('取消切换')!.click()
    await settle()
    expect(formApi(w).snapshot()).toEqual({ gameId: 'g1', accountType: 'QQ', serverId: 's1' })
    expect(formApi(w).copyValues().attribute_d1).toBe('老张')

    await choose(w, 'gameId', 'g2')
    button('确认切换')!.click()
    await settle()
    expect(formApi(w).snapshot()).toEqual({ gameId: 'g2' })
    const values = formApi(w).copyValues()
    expect(values).toMatchObject({ sellingPrice: '180.00', attribute_d1: null })
    expect(values).not.toHaveProperty('loginAccount')
    expect(formApi(w).summary()).toEqual({ account: 'zhang01', game: '王者荣耀', server: '' })
    // The new game's attributes arrive with their schema.
    expect(formApi(w).copyValues()).toHaveProperty('attribute_e1', null)
    expect(field(w, 'attribute_d1').exists()).toBe(false)
    w.unmount()
  })

  it('collects a new account: required fields first, unreadable payment time refused, then the values to send', async () => {
    const w = mount(AccountEditorForm, { props: { preset: { gameId: 'g1', accountType: 'QQ', serverId: 's1' } }, attachTo: document.body })
    await settle()
    expect(formApi(w).collect()).toBeNull()
    await settle()
    expect(field(w, 'loginAccount').text()).toContain('请填写游戏账号')
    expect(field(w, 'attribute_d1').text()).toContain('请填写角色名')

    await field(w, 'loginAccount').find('input').setValue(' zhang01 ')
    await field(w, 'attribute_d1').find('input').setValue('老张')
    // "回收与归属" lives in the same tab as the basic fields.
    await field(w, 'recoveryPaidAt').find('input').setValue('2026-02-30 10:00')
    expect(formApi(w).collect()).toBeNull()
    await settle()
    expect(field(w, 'recoveryPaidAt').text()).toContain('收号付款时间格式不正确')

    await field(w, 'recoveryPaidAt').find('input').setValue('2026-11-25 14:30')
    const sent = formApi(w).collect()!
    expect(sent).toMatchObject({
      gameId: 'g1', accountType: 'QQ', serverId: 's1', loginAccount: ' zhang01 ', negotiable: true, tagIds: [],
      recoveryPaidAt: new Date(2026, 10, 25, 14, 30).toISOString(), gameAttributes: { d1: '老张' },
    })
    expect(Object.keys(sent).some((k) => k.startsWith('attribute_'))).toBe(false)
    expect(formApi(w).isDirty()).toBe(true)
    expect(formApi(w).pendingImages()).toEqual([])
    w.unmount()
  })

  it('shows a stored account behind a skeleton until its schema is in, and sends no unchanged attributes', async () => {
    let release!: () => void
    vi.mocked(api.get).mockImplementation(async (path: string) => {
      if (path.includes('attribute-form')) {
        await new Promise<void>((r) => (release = r))
        return schemas.g1
      }
      return { account: {}, screenshots: [] }
    })
    const account: GameAccount = {
      id: 'a1', number: 'A00001', version: 3, gameId: 'g1', accountType: 'QQ', serverId: 's1', loginAccount: 'zhang01',
      hasPassword: true, status: '待上架', accountStatus: '正常', createdBy: 'u1', negotiable: false,
      recoveryPaidAt: '2026-11-25T06:30:00.000Z', gameAttributes: { d1: '老张', d2: '旧备注' },
    }
    const w = mount(AccountEditorForm, { props: { account }, attachTo: document.body })
    await settle()
    expect(w.find('.el-skeleton').exists()).toBe(true)
    release()
    await settle()
    expect(w.find('.el-skeleton').exists()).toBe(false)
    expect(field(w, 'password').text()).toContain('新密码（留空保持）')

    const unchanged = formApi(w).collect()!
    expect(unchanged).not.toHaveProperty('gameAttributes')
    expect(unchanged.password).toBe('')
    expect(unchanged.recoveryPaidAt).toBe('2026-11-25T06:30:00.000Z')
    expect(formApi(w).isDirty()).toBe(false)

    await field(w, 'attribute_d2').find('input').setValue('')
    expect(formApi(w).collect()!.gameAttributes).toEqual({ d2: null })

    await tab('截图与凭证')
    expect(w.find('[data-test="account-form-screenshots"]').text()).toContain('改动立即保存，鼠标停在某一栏可直接粘贴或拖入图片')
    w.unmount()
  })

  it('read-only: login and UID copyable, cooldown after the change date, the password row from the host', async () => {
    const account: GameAccount = {
      id: 'a2', number: 'A00002', version: 1, gameId: 'g2', loginAccount: 'li02', uid: '', hasPassword: true,
      rebindAt: '2026-03-01', rebindCooldownDays: 12, rebindCooldownUntil: '2026-04-01', status: '已上架', accountStatus: '正常',
    }
    const w = mount(AccountEditorForm, {
      props: { account, readonly: true },
      slots: { password: '<b data-test="host-password">查看</b>' },
      attachTo: document.body,
    })
    await settle()
    expect(field(w, 'loginAccount').text()).toContain('li02')
    expect(w.find('[data-test="copy-loginAccount"]').exists()).toBe(true)
    expect(field(w, 'uid').text()).toContain('—')
    expect(w.find('[data-test="copy-uid"]').exists()).toBe(false)
    expect(w.find('[data-test="host-password"]').exists()).toBe(true)
    expect(field(w, 'rebindAt').text()).toMatch(/2026-03-01\s*剩 12 天 · 04-01 到期/)
    expect(w.find('[data-test="account-form-screenshots"]').exists()).toBe(false)
    w.unmount()
  })
})
