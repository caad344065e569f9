import { describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import BusinessForm from './BusinessForm.vue'
import type { FieldDescription } from './types'

type Exposed = {
  validateAndCollect: () => Record<string, unknown> | undefined
  isDirty: () => boolean
  hasHiddenError: () => boolean
  copyValues: () => Record<string, unknown>
  currentValue: (name: string) => unknown
}

const fields: FieldDescription[] = [
  { name: 'login', label: '游戏账号', required: true, section: '基本信息' },
  { name: 'nick', label: '昵称', maxLength: 4, section: '基本信息' },
  { name: 'level', label: '等级', type: 'number', integer: true, min: 1, max: 60, optionalValue: true, section: '游戏资料 / 资产' },
  { name: 'coins', label: '哈夫币', type: 'number', min: 0, unit: '万', section: '游戏资料 / 资产' },
  { name: 'rank', label: '段位', type: 'radio', requiredOnIntake: true, optionalValue: true, section: '游戏资料 / 资产',
    options: [{ value: 'gold', label: '黄金' }, { value: 'peak', label: '巅峰' }] },
  { name: 'banned', label: '封禁', type: 'switch', optionalValue: true, section: '游戏资料 / 安全' },
]

function errorsOf(w: ReturnType<typeof mount>): Record<string, string> {
  const out: Record<string, string> = {}
  for (const el of w.findAll('.qc-bf-field')) {
    const e = el.find('.qc-bf-error-text')
    if (e.exists()) out[el.attributes('data-field')!] = e.text()
  }
  return out
}

describe('BusinessForm', () => {
  it('renders a control per type, validates with the fixed messages and hands back the values', async () => {
    const save = vi.fn()
    const w = mount(BusinessForm, {
      props: { fields, initialValues: { nick: '很长的旧昵称' }, save, previewPhase: 'intake' },
      attachTo: document.body,
    })
    // The small integer range is a "Lv." choice, the open one a number input with its unit.
    expect(w.find('[data-field="level"] .el-select').exists()).toBe(true)
    expect(w.find('[data-field="coins"] .el-input-number').exists()).toBe(true)
    expect(w.find('[data-field="coins"]').text()).toContain('万')
    expect(w.find('[data-field="rank"]').text()).toContain('未填写')
    expect(w.find('[data-field="banned"]').text()).toContain('设为否')
    expect(w.findAll('.qc-bf-star')).toHaveLength(2) // login, and rank in the intake phase

    await w.find('form').trigger('submit')
    await flushPromises()
    expect(save).not.toHaveBeenCalled()
    // The stored nickname is longer than the rule allows but unchanged: accepted.
    expect(errorsOf(w)).toEqual({ login: '请填写游戏账号', rank: '此步骤必填' })

    await w.find('[data-field="login"] input').setValue('  zhang01 ')
    await w.find('[data-field="rank"] input[value="peak"]').setValue(true)
    expect(errorsOf(w)).toEqual({})
    await w.find('[data-field="nick"] input').setValue('改过的昵称')
    expect(errorsOf(w)).toEqual({ nick: '请输入符合长度要求的内容' })
    await w.find('[data-field="nick"] input').setValue('新昵称')

    await w.find('form').trigger('submit')
    await flushPromises()
    expect(save).toHaveBeenCalledWith({ login: '  zhang01 ', nick: '新昵称', level: null, coins: 0, rank: 'peak', banned: null })
    w.unmount()
  })

  it('switches the navigation to the first tab with errors and marks it', async () => {
    const w = mount(BusinessForm, {
      props: { fields, navigation: true, previewPhase: 'intake', extraSections: ['截图'], hideSubmit: true },
      slots: { 'section-截图': '<p class="shots">截图区</p>' },
    })
    const tabNames = () => w.findAll('.qc-bf__tab').map((t) => t.text())
    expect(tabNames()).toEqual(['账号资料', '游戏资料', '截图'])
    expect(w.find('[data-field="rank"]').exists()).toBe(false)
    await w.find('[data-field="login"] input').setValue('a')

    const form = w.vm as unknown as Exposed
    expect(form.validateAndCollect()).toBeUndefined()
    await flushPromises()
    expect(w.find('[data-field="rank"]').exists()).toBe(true)
    expect(w.find('[data-field="login"]').exists()).toBe(false)
    expect(w.findAll('.qc-bf__dot')).toHaveLength(1)
    expect(w.find('.shots').exists()).toBe(false)
    expect(form.isDirty()).toBe(true)
  })

  it('lets the host refuse a change or set other fields', async () => {
    const onChange = vi.fn((name: string, value: unknown, _old: unknown, set: (n: string, v: unknown) => void) => {
      if (name === 'nick' && value === 'x') return false
      if (name === 'login') set('nick', `${String(value)}的号`)
      return true
    })
    const w = mount(BusinessForm, { props: { fields, onChange } })
    const form = w.vm as unknown as Exposed
    await w.find('[data-field="nick"] input').setValue('x')
    expect(form.currentValue('nick')).toBe('')
    await w.find('[data-field="login"] input').setValue('li')
    expect(form.currentValue('nick')).toBe('li的号')
    expect(onChange).toHaveBeenCalledWith('login', 'li', '', expect.any(Function))
  })

  it('shows read-only values as text and lets the host replace one', () => {
    const w = mount(BusinessForm, {
      props: {
        fields,
        readonly: true,
        initialValues: { login: 'zhang01', level: 30, rank: 'gold', banned: false, nick: '' },
      },
      slots: { 'display-login': '<b class="copyable">复制</b>' },
    })
    const text = (n: string) => w.find(`[data-field="${n}"] .qc-bf-display`).text()
    expect(w.find('[data-field="login"] .copyable').exists()).toBe(true)
    expect(text('level')).toBe('Lv.30')
    expect(text('rank')).toBe('黄金')
    expect(text('banned')).toBe('否')
    expect(text('nick')).toBe('—')
    expect(w.find('button[type="submit"]').exists()).toBe(false)
  })

  it('reports errors of hidden fields and keeps entered values when fields arrive later', async () => {
    const hidden: FieldDescription[] = [{ name: 'secret', label: '密钥', required: true, hidden: true }]
    const w = mount(BusinessForm, { props: { fields: [...hidden, fields[0]!] } })
    const form = w.vm as unknown as Exposed
    expect(form.hasHiddenError()).toBe(true)
    expect(w.find('[data-field="secret"]').exists()).toBe(false)
    await w.find('[data-field="login"] input').setValue('kept')
    await w.setProps({ fields: [...hidden, ...fields] })
    expect(form.currentValue('login')).toBe('kept')
    expect(form.currentValue('coins')).toBe(0)
    expect(form.copyValues()).toMatchObject({ login: 'kept', level: null })
  })

  it('hands image fields to the host, editable or read-only, and takes their changes', async () => {
    const pics: FieldDescription[] = [{ name: 'pics', label: '图片', type: 'image', optionalValue: true }]
    const slot = `<template #image="{ value, update, readonly }">
      <button class="host-image" :data-readonly="String(!!readonly)" @click="update(['s1', ...(value || [])])">{{ (value || []).length }}</button>
    </template>`
    const w = mount(BusinessForm, { props: { fields: pics, initialValues: { pics: ['s0'] } }, slots: { image: slot } })
    expect(w.find('.host-image').attributes('data-readonly')).toBe('false')
    await w.find('.host-image').trigger('click')
    expect((w.vm as unknown as Exposed).currentValue('pics')).toEqual(['s1', 's0'])
    const ro = mount(BusinessForm, { props: { fields: pics, readonly: true, initialValues: { pics: ['s0'] } }, slots: { image: slot } })
    expect(ro.find('.host-image').attributes('data-readonly')).toBe('true')
    expect(ro.find('.host-image').text()).toBe('1')
  })
})

