import { describe, expect, it } from 'vitest'
import { levelChoices, type FieldDescription } from '@/core/components/business-form'
import type { CatalogRecord } from '@/core/reference-lists'
import type { AttributeSchema, Game, GameServer } from '@/catalogue/types'
import type { GameAccount } from '@/inventory/types'
import { accountFields, serverOptions, showsScreenshotBlock, type AccountFormContext } from './account-fields'

const game = (id: string, over: Partial<Game> = {}): Game => ({
  id, name: `游戏${id}`, code: id, vendor: '', enabled: true, iconUrl: '', coverUrl: '', fieldSettings: {}, accountTypes: [], ...over,
})
const games: Game[] = [
  game('g1', {
    name: '三角洲行动',
    accountTypes: [
      { code: 'WX', name: '微信', enabled: true, sortOrder: 2, platforms: {} },
      { code: 'QQ', name: '安卓QQ', enabled: true, sortOrder: 1, platforms: {} },
      { code: 'OLD', name: '旧渠道', enabled: false, sortOrder: 0, platforms: {} },
    ],
    fieldSettings: { uid: { required: true, visible: true }, notes: { required: false, visible: false } },
  }),
  game('g2', { name: '无区服游戏', accountTypes: [{ code: 'QQ', name: 'QQ', enabled: false, sortOrder: 0, platforms: {} }] }),
  game('g3', { name: '停运游戏', enabled: false }),
]
const srv = (id: string, parentId: string, over: Partial<GameServer> = {}): GameServer => ({
  id, gameId: 'g1', parentId, name: id, code: id, enabled: true, selectable: true, sortOrder: 0, platforms: {}, ...over,
})
const servers: GameServer[] = [
  srv('r1', '', { name: '华东大区', sortOrder: 1 }),
  srv('s2', 'r1', { name: '二服', sortOrder: 2, enabled: false }),
  srv('s1', 'r1', { name: '一服', sortOrder: 1 }),
  srv('r0', '', { name: '单区', sortOrder: 0 }),
  srv('x1', '', { gameId: 'g2', name: '旧区', selectable: false }),
]
const employees: CatalogRecord[] = [
  { id: 'e1', name: '张三', enabled: true, canRecover: true },
  { id: 'e2', name: '李四', enabled: true, roles: ['recovery'] },
  { id: 'e3', name: '王五', enabled: true, canRecover: false, roles: ['recovery'] },
  { id: 'e4', name: '赵六', enabled: false, canRecover: true },
]
const dictionary: CatalogRecord[] = [
  { id: 't1', type: 'account_tag', label: '急售', enabled: true },
  { id: 't2', type: 'account_tag', label: '旧标签', enabled: false },
  { id: 't3', type: 'account_tag', label: '删了', enabled: true, deleted: true },
  { id: 'c1', type: 'recovery_channel', label: '闲鱼', enabled: true },
]
const schema: AttributeSchema = {
  groups: [{ id: 'gr', name: '资产', sortOrder: 0, enabled: true }],
  definitions: [
    { id: 'lv', groupId: 'gr', code: 'lv', label: '等级', controlType: 'number', valueType: 'number', rules: { integer: true, min: 1, max: 100 },
      sortOrder: 1, enabled: true, requiredOnIntake: false, requiredOnListing: false, isPublic: false, filterable: false, unit: '', helpText: '' },
    { id: 'pics', groupId: 'gr', code: 'pics', label: '皮肤图', controlType: 'image', valueType: 'image', rules: {},
      sortOrder: 2, enabled: true, requiredOnIntake: true, requiredOnListing: false, isPublic: false, filterable: false, unit: '', helpText: '' },
    { id: 'rank', groupId: '', code: 'rank', label: '段位', controlType: 'select', valueType: 'option', rules: {},
      sortOrder: 0, enabled: true, requiredOnIntake: true, requiredOnListing: false, isPublic: false, filterable: false, unit: '', helpText: '' },
  ],
  options: [{ id: 'o1', attributeId: 'rank', code: 'gold', label: '黄金', category: '', enabled: true, sortOrder: 0 }],
}
const stored: GameAccount = {
  id: 'a1', number: 'A00001', version: 1, gameId: 'g1', status: '待上架', accountStatus: '正常', hasPassword: true,
  serverId: 's2', accountType: 'OLD',
}

function build(over: Partial<AccountFormContext> = {}): Map<string, FieldDescription> {
  const list = accountFields({
    account: null, initial: {}, gameId: 'g1', games, servers, employees, dictionary, schema, mayViewCost: true, ...over,
  })
  return new Map(list.map((f) => [f.name, f]))
}
const labels = (f: FieldDescription | undefined) => (f?.options ?? []).map((o) => o.label)

describe('account form fields', () => {
  it('keeps the form order: basic fields, intake attributes, the other fixed sections, then the other attributes', () => {
    const names = [...build().values()].map((f) => `${f.section}:${f.name}`)
    expect(names).toEqual([
      '基本信息:gameId', '基本信息:accountType', '基本信息:serverId', '基本信息:loginAccount', '基本信息:uid',
      '基本信息:password', '基本信息:realNameStatus', '基本信息:attribute_rank', '基本信息:attribute_pics',
      '价格:costPrice', '价格:sellingPrice', '价格:negotiable',
      '回收与归属:recoveryEmployeeId', '回收与归属:recoveryChannelId', '回收与归属:recoveryPaidAt', '回收与归属:distributionTagId',
      '回收与归属:tagIds', '回收与归属:boundPhone', '回收与归属:rebindAt', '回收与归属:sellerPhone', '回收与归属:notes',
      '商品资料:productTitle', '商品资料:productDescription',
      '游戏资料 / 资产:attribute_lv',
    ])
  })

  type Case = [string, Partial<AccountFormContext>, string, Partial<FieldDescription>]
  const cases: Case[] = [
    ['new account: login text with its placeholder', {}, 'loginAccount', { required: true, placeholder: '请输入游戏账号' }],
    ['new account: password required by default', {}, 'password', { label: '游戏密码', placeholder: '请输入游戏密码', required: true }],
    ['stored password: not required, new-password wording', { account: stored, initial: { gameId: 'g1' } }, 'password',
      { label: '新密码（留空保持）', placeholder: '留空则不修改', required: false }],
    ['game setting makes UID required', {}, 'uid', { required: true, maxLength: 64 }],
    ['game setting hides notes', {}, 'notes', { hidden: true }],
    ['换绑时间 hidden without a setting', {}, 'rebindAt', { hidden: true, required: false }],
    ['no game: type and server wait for it', { gameId: '__none' }, 'serverId', { disabled: true, hidden: false }],
    ['no game: type disabled', { gameId: '__none' }, 'accountType', { disabled: true, required: false }],
    ['game without servers hides 区服', { gameId: 'g2' }, 'serverId', { hidden: true, required: false }],
    ['game whose types are all disabled: type not required', { gameId: 'g2' }, 'accountType', { required: false }],
    ['game with servers requires 区服', {}, 'serverId', { hidden: false, required: true }],
    ['接受议价 starts on', {}, 'negotiable', { type: 'switch', initialValue: true, description: '上架和同步到平台时使用' }],
    ['intake attribute moved into the basic section, required for a new account', {}, 'attribute_rank',
      { section: '基本信息', inline: true, required: true, chips: true }],
    ['intake picture attribute cannot be required before the account exists', {}, 'attribute_pics',
      { section: '基本信息', required: false, accountId: undefined }],
    ['intake attribute of a stored account is not made required', { account: stored, initial: { gameId: 'g1' } }, 'attribute_rank',
      { section: '基本信息', required: false }],
  ]
  it.each(cases)('%s', (_n, over, name, expected) => {
    const f = build(over).get(name)!
    expect({ ...f, required: !!f.required, hidden: !!f.hidden, disabled: !!f.disabled }).toMatchObject(expected)
  })

  it('leaves the recovery price out of a stored account for a user without cost rights', () => {
    expect(build({ account: stored, mayViewCost: false }).has('costPrice')).toBe(false)
    expect(build({ account: stored, mayViewCost: true }).has('costPrice')).toBe(true)
    expect(build({ account: null, mayViewCost: false }).has('costPrice')).toBe(true)
  })

  it('leaves out a game still waiting for its platform adaptation, unless the account holds it', () => {
    const waiting = [...games, game('g4', { name: '待适配游戏', awaitingAdaptation: true })]
    expect(labels(build({ games: waiting }).get('gameId'))).not.toContain('待适配游戏')
    const held = build({ games: waiting, initial: { gameId: 'g4' }, gameId: 'g4' }).get('gameId')!
    expect(held.options?.find((o) => o.value === 'g4')).toMatchObject({ disabled: true })
  })

  it('keeps an existing account of a game without servers showing its stored server', () => {
    const f = build({ account: { ...stored, gameId: 'g2', serverId: 'x1' }, initial: { gameId: 'g2', serverId: 'x1' }, gameId: 'g2' })
    expect(f.get('serverId')).toMatchObject({ hidden: false, required: false })
    expect(labels(f.get('serverId'))).toEqual(['旧区'])
  })

  it('offers an integer attribute of range 1 to 100 as a "Lv." choice', () => {
    const lv = levelChoices(build().get('attribute_lv')!)
    expect(lv).toHaveLength(100)
    expect(lv![0]).toEqual({ value: 1, label: 'Lv.1' })
    expect(lv![99]!.label).toBe('Lv.100')
  })

  it('builds the choices from the catalogue, keeping held disabled entries marked', () => {
    const f = build({ initial: { gameId: 'g3', accountType: 'OLD', tagIds: ['t2'] }, gameId: 'g1' })
    expect(labels(f.get('gameId'))).toEqual(['三角洲行动', '无区服游戏', '停运游戏（已停用）'])
    // The held type belongs to another game here: not offered.
    expect(labels(f.get('accountType'))).toEqual(['安卓QQ', '微信'])
    expect(labels(f.get('recoveryEmployeeId'))).toEqual(['张三', '李四'])
    expect(f.get('tagIds')!.options).toEqual([
      { value: 't1', label: '急售', disabled: false },
      { value: 't2', label: '旧标签（已停用）', disabled: true },
    ])
    expect(labels(f.get('recoveryChannelId'))).toEqual(['闲鱼'])
    const held = build({ account: stored, initial: { gameId: 'g1', accountType: 'OLD' } })
    expect(labels(held.get('accountType'))).toEqual(['旧渠道（已停用）', '安卓QQ', '微信'])
  })

  it('names servers with their region, offers a region only without servers, and keeps the held one', () => {
    expect(serverOptions(servers, 'g1', undefined).map((o) => o.label)).toEqual(['单区', '华东大区 / 一服'])
    expect(serverOptions(servers, 'g1', 's2')).toEqual([
      { value: 'r0', label: '单区', disabled: false },
      { value: 's1', label: '华东大区 / 一服', disabled: false },
      { value: 's2', label: '华东大区 / 二服（已停用）', disabled: true },
    ])
    expect(serverOptions(servers, '__none', undefined)).toEqual([])
  })
})

describe('screenshot block', () => {
  const mine = { ...stored, createdBy: 'me' }
  const rights = (keys: string[]) => ({
    can: (k: string) => keys.includes(k),
    canEdit: (r: GameAccount, k: string) => keys.includes(k) && r.createdBy === 'me',
  })
  it.each([
    ['new account with view and screenshots', null, false, ['account.view', 'account.screenshots'], true],
    ['new account without screenshots', null, false, ['account.view', 'account.create'], false],
    ['new account without view', null, false, ['account.screenshots'], false],
    ['read-only form', null, true, ['account.view', 'account.screenshots'], false],
    ['own stored account with screenshots, no edit right needed', mine, false, ['account.screenshots'], true],
    ['someone else\'s stored account', { ...stored, createdBy: 'other' }, false, ['account.screenshots'], false],
    ['void account', { ...mine, accountStatus: '作废号' }, false, ['account.screenshots'], false],
  ] as [string, GameAccount | null, boolean, string[], boolean][])('%s', (_n, account, readonly, keys, shown) => {
    expect(showsScreenshotBlock(account, readonly, rights(keys))).toBe(shown)
  })
})
