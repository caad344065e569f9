import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { loginHelpText } from './login/help'
import { normaliseProfile, profileContacts, usePlatformProfileStore } from './profile'

const getProfile = vi.hoisted(() => vi.fn())
vi.mock('./api', () => ({ getPlatformProfileApi: getProfile }))

describe('platform profile', () => {
  it.each([
    ['nothing', null, '晴川号商工作台', false],
    ['an empty name', { name: '  ', registrationOpen: true }, '晴川号商工作台', true],
    ['a name', { name: '云端号商', registrationOpen: 'yes' }, '云端号商', false],
  ])('normalises %s', (_label, raw, name, open) => {
    const p = normaliseProfile(raw)
    expect(p.name).toBe(name)
    expect(p.registrationOpen).toBe(open)
  })

  it('lists contacts in fixed order, leaving out empty ones', () => {
    const p = normaliseProfile({ email: 'a@b.cn', phone: '400-1', wechat: ' ', hours: '9:00-18:00' })
    expect(profileContacts(p)).toEqual([
      { label: '电话', value: '400-1' },
      { label: '邮箱', value: 'a@b.cn' },
      { label: '服务时间', value: '9:00-18:00' },
    ])
  })

  it('builds the sign-in help with and without contacts', () => {
    const base = '首次登录请联系管理员获取账号；忘记密码或需要开通账号时，请联系所属租户或平台'
    expect(loginHelpText([])).toBe(base)
    expect(
      loginHelpText([
        { label: '电话', value: '400-1' },
        { label: '微信', value: 'qc' },
      ]),
    ).toBe(`${base}（电话 400-1，微信 qc）`)
  })

  describe('store', () => {
    beforeEach(() => {
      setActivePinia(createPinia())
      getProfile.mockReset()
    })

    it('reads once, shares a read in flight, and reads again only when forced', async () => {
      getProfile.mockResolvedValue({ name: '云端号商', registrationOpen: true })
      const store = usePlatformProfileStore()
      await Promise.all([store.load(), store.load()])
      await store.load()
      expect(getProfile).toHaveBeenCalledTimes(1)
      expect(store.name).toBe('云端号商')
      expect(store.loaded).toBe(true)
      await store.load(true)
      expect(getProfile).toHaveBeenCalledTimes(2)
    })

    it('keeps the copy after a failed read and lets the next load try again', async () => {
      getProfile.mockRejectedValueOnce(new Error('down')).mockResolvedValueOnce({ name: '云端号商' })
      const store = usePlatformProfileStore()
      await store.load()
      expect(store.loaded).toBe(false)
      expect(store.name).toBe('晴川号商工作台')
      await store.load()
      expect(store.name).toBe('云端号商')
    })

    it('lets a forced read win over an older one still running', async () => {
      let finishOld: (v: unknown) => void = () => {}
      getProfile
        .mockReturnValueOnce(new Promise((r) => (finishOld = r)))
        .mockResolvedValueOnce({ name: '新名称' })
      const store = usePlatformProfileStore()
      const old = store.load()
      await store.load(true)
      finishOld({ name: '旧名称' })
      await old
      expect(store.name).toBe('新名称')
    })

    it('applies an edited profile', () => {
      const store = usePlatformProfileStore()
      store.apply({ name: '', phone: '400' })
      expect(store.name).toBe('晴川号商工作台')
      expect(store.contacts).toEqual([{ label: '电话', value: '400' }])
    })
  })
})
