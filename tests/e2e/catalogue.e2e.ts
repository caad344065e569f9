import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { clearCounters, contentShown, control, counters, openAs, resetService, useBrowser } from './harness'

const browser = useBrowser()

const TINY_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=='

/** Calls of the attribute schema since the counters were last cleared, e.g. "POST attribute-groups". */
async function schemaCalls(): Promise<Record<string, number>> {
  const out: Record<string, number> = {}
  for (const [k, n] of Object.entries(await counters())) {
    const m = /^(\w+) .*\/(attribute-(?:groups|definitions|options))(\/[^/]+)?$/.exec(k)
    if (m) out[`${m[1]} ${m[2]}`] = (out[`${m[1]} ${m[2]}`] ?? 0) + n
  }
  return out
}

const dialog = (page: Page) => page.locator('.qc-ad')
const panelName = (page: Page) => page.locator('.qc-ad-panel [data-focus="label"] input')
const canvasLayout = (page: Page) =>
  page.locator('.qc-ad-section').evaluateAll((sections) =>
    sections.map((s) => [
      s.getAttribute('data-section'),
      Array.from(s.querySelectorAll('.qc-ad-card')).map((c) => c.getAttribute('data-field')),
    ]),
  )

async function rename(page: Page, name: string): Promise<void> {
  await panelName(page).fill(name)
}

describe('the game catalogue', () => {
  it('operator builds a game with a schema, saves, previews, resumes a failed save and reopens it as saved', async () => {
    await resetService()
    const page = await openAs(browser, 'operator', '/games')
    await page.getByText('维护全平台共享的游戏、图标及属性，停用后保留历史引用').waitFor()

    // a new game
    await page.getByRole('button', { name: '新增游戏' }).click()
    const editor = page.locator('.qc-ge')
    await editor.locator('[data-field=name] input').fill('测试山海')
    await editor.locator('[data-field=vendor] input').fill('网易')
    // a file whose content is not an image is refused by the service, a real PNG is kept
    await editor.locator('[data-pick=icon]').setInputFiles({ name: 'fake.png', mimeType: 'image/png', buffer: Buffer.from('not an image') })
    await editor.getByAltText('游戏图标').waitFor()
    await editor.getByRole('button', { name: '保存', exact: true }).click()
    await expect.poll(() => editor.isVisible()).toBe(true)
    await page.locator('.el-message--error').first().waitFor()
    await editor.locator('[data-pick=icon]').setInputFiles({ name: 'icon.png', mimeType: 'image/png', buffer: Buffer.from(TINY_PNG, 'base64') })
    // the vendor rule makes UID required, which locks its visibility
    await expect.poll(() => editor.locator('[data-setting=uid] .el-checkbox').nth(0).getAttribute('class')).toContain('is-disabled')
    await editor.getByRole('button', { name: '保存', exact: true }).click()
    const card = page.locator('[data-game="测试山海"]')
    await card.waitFor()
    const game = await page.evaluate(async () => (await (await fetch('/api/v1/games')).json()) as { items: { id: string; name: string; code: string; iconUrl: string; fieldSettings: Record<string, { required: boolean }> }[] })
    const saved = game.items.find((g) => g.name === '测试山海')!
    const gameId = saved.id
    const icon = await page.evaluate(async (url) => {
      const res = await fetch(url)
      return [res.status, res.headers.get('content-type')]
    }, saved.iconUrl)
    expect(icon).toEqual([200, 'image/png'])

    // the editor reopens the game as saved
    await card.getByRole('button', { name: '编辑' }).click()
    await page.getByRole('dialog', { name: '编辑游戏' }).waitFor()
    expect(await editor.locator('[data-field=name] input').inputValue()).toBe('测试山海')
    expect(await editor.locator('[data-field=vendor] input').inputValue()).toBe('网易')
    expect(await editor.getByRole('checkbox', { name: 'UID入库必填' }).isChecked()).toBe(true)
    expect(await editor.getByRole('checkbox', { name: '换绑时间显示' }).isChecked()).toBe(false)
    await editor.getByAltText('游戏图标').waitFor()
    await editor.getByRole('button', { name: '取消' }).click()
    await editor.waitFor({ state: 'hidden' })
    await card.getByText(`ID ${gameId}`).waitFor()
    expect(saved.code).toBe('CSSH')
    expect(saved.fieldSettings.uid!.required).toBe(true)

    // the designer opens on the preview; design two groups, a field in the first, a dragged one in the second
    await card.getByRole('button', { name: '属性配置' }).click()
    await dialog(page).getByText('暂无启用字段').waitFor()
    await dialog(page).getByText('表单设计').click()
    await page.locator('[data-palette=group]').click()
    await rename(page, '基础信息')
    await page.locator('[data-palette=group]').click()
    await rename(page, '战绩')
    await page.locator('.qc-ad-group-head', { hasText: '基础信息' }).click()
    await page.locator('[data-palette=text]').click()
    await rename(page, '昵称')
    await page.locator('[data-palette=select]').click()
    await rename(page, '段位')
    await page.getByRole('button', { name: '批量添加' }).click()
    await page.getByPlaceholder('每行一个选项名称').fill('黄金\n 钻石 \n黄金\n\n')
    await page.getByRole('button', { name: '添加', exact: true }).click()
    await page.locator('[data-palette=number]').dragTo(page.locator('[data-section="战绩"]'))
    await rename(page, '胜场')
    // a second drag puts 段位 before 昵称: the left half of the 昵称 card
    const nick = page.locator('[data-field="昵称"]')
    const box = (await nick.boundingBox())!
    await page.locator('[data-field="段位"]').dragTo(nick, { targetPosition: { x: 8, y: box.height / 2 } })
    expect(await canvasLayout(page)).toEqual([
      ['未分组', []],
      ['基础信息', ['段位', '昵称']],
      ['战绩', ['胜场']],
    ])

    await clearCounters()
    await dialog(page).getByRole('button', { name: '保存配置' }).click()
    await dialog(page).getByText('配置已保存').waitFor()
    expect(await schemaCalls()).toEqual({
      'POST attribute-groups': 2,
      'POST attribute-definitions': 3,
      'POST attribute-options': 2,
    })

    // the preview renders the draft as the entry form
    await dialog(page).getByText('录入预览').click()
    const preview = dialog(page).locator('.qc-ad-preview')
    for (const label of ['段位', '昵称', '胜场']) await preview.locator('.qc-bf').getByText(label, { exact: true }).first().waitFor()
    await preview.getByRole('button', { name: '校验游戏属性' }).click()
    await preview.getByText('当前阶段的游戏属性校验通过').waitFor()

    // a failure on the third request of the next save: a new group, a renamed field, then the new field fails
    await dialog(page).getByText('表单设计').click()
    await page.locator('.qc-ad-group-head', { hasText: '战绩' }).click()
    await page.locator('[data-palette=group]').click()
    await rename(page, '外观')
    await page.locator('.qc-ad-group-head', { hasText: '外观' }).getByRole('button', { name: '在分组内添加字段' }).click()
    await rename(page, '皮肤数')
    await page.locator('[data-field="昵称"]').click()
    await rename(page, '游戏昵称')
    await control('faults', { path: `/api/v1/games/${gameId}/attribute-definitions`, method: 'POST', count: 1 })
    await clearCounters()
    await dialog(page).getByRole('button', { name: '保存配置' }).click()
    await expect.poll(() => schemaCalls()).toEqual({
      'POST attribute-groups': 1,
      'PATCH attribute-definitions': 1,
      'POST attribute-definitions': 1,
    })
    await dialog(page).getByRole('button', { name: '保存配置' }).and(page.locator(':enabled')).waitFor()
    await dialog(page).getByText('有未保存的修改').waitFor()

    await clearCounters()
    await dialog(page).getByRole('button', { name: '保存配置' }).click()
    await dialog(page).getByText('配置已保存').waitFor()
    expect(await schemaCalls()).toEqual({ 'POST attribute-definitions': 1 })

    // reopened, the schema reads exactly as saved
    await dialog(page).getByRole('button', { name: '关闭' }).click()
    await dialog(page).waitFor({ state: 'hidden' })
    await card.getByRole('button', { name: '属性配置' }).click()
    await dialog(page).getByText('表单设计').click()
    await expect.poll(() => canvasLayout(page)).toEqual([
      ['未分组', []],
      ['基础信息', ['段位', '游戏昵称']],
      ['战绩', ['胜场']],
      ['外观', ['皮肤数']],
    ])
    const schema = await page.evaluate(
      async (id) => (await (await fetch(`/api/v1/games/${id}/attribute-form`)).json()) as { groups: { id: string; name: string }[]; definitions: { label: string; groupId: string }[]; options: { label: string }[] },
      gameId,
    )
    const groupOf = (label: string) => schema.groups.find((g) => g.id === schema.definitions.find((d) => d.label === label)!.groupId)!.name
    expect(groupOf('皮肤数')).toBe('外观')
    expect(schema.options.map((o) => o.label).sort()).toEqual(['钻石', '黄金'].sort())

    // a group whose saved field has an unsaved move cannot be deleted; a saved field is deleted at once
    await page.locator('[data-field="段位"]').dragTo(page.locator('[data-section="战绩"] .qc-ad-group-head'))
    await page.locator('.qc-ad-group-head', { hasText: '基础信息' }).click()
    await page.locator('.qc-ad-panel').getByRole('button', { name: '删除分组' }).click()
    await page.getByText('请先保存字段归属的修改，再删除分组').waitFor()
    await page.locator('[data-field="胜场"]').click()
    await clearCounters()
    await page.locator('.qc-ad-panel').getByRole('button', { name: '删除字段' }).click()
    await page.getByText('确认删除字段「胜场」？同时移除字段选项，已有账号使用的字段不能删除，请改为停用').waitFor()
    await page.getByRole('button', { name: '确认删除' }).click()
    await page.getByText('删除成功').waitFor()
    expect(await schemaCalls()).toEqual({ 'DELETE attribute-definitions': 1 })
    expect((await canvasLayout(page)).find((s) => s[0] === '战绩')).toEqual(['战绩', ['段位']])
  })

  it('operator maintains account types and the two-level server tree of a game', async () => {
    await resetService()
    const page = await openAs(browser, 'operator', '/games')
    const created = await page.evaluate(async () => {
      const res = await fetch('/api/v1/games', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name: '区服测试', enabled: true, code: '', vendor: '', iconUrl: '', coverUrl: '', fieldSettings: {}, accountTypes: [] }) })
      return (await res.json()) as { id: string }
    })
    await page.goto(`/game-servers?gameId=${encodeURIComponent(created.id)}`)
    await contentShown(page, 10_000)
    const types = page.locator('[data-section="账号类型"]')
    await types.getByText('未配置，账号无法录入').waitFor()

    await page.getByRole('button', { name: '维护账号类型' }).click()
    const dlg = page.getByRole('dialog', { name: '区服测试账号类型' })
    await dlg.getByRole('button', { name: '新增账号类型' }).click()
    await dlg.getByRole('button', { name: '新增账号类型' }).click()
    await dlg.getByPlaceholder('如安卓QQ').nth(0).fill('安卓QQ')
    await dlg.getByPlaceholder('如安卓QQ').nth(1).fill('苹果QQ')
    await dlg.getByPlaceholder('留空自动生成').nth(1).fill('iosqq')
    await dlg.getByRole('button', { name: '保存' }).click()
    await dlg.getByText('编码为 1～16 位大写字母或数字，留空自动生成').waitFor()
    await dlg.getByPlaceholder('留空自动生成').nth(1).fill('IOSQQ')
    await dlg.getByRole('button', { name: '下移' }).first().click()
    await dlg.getByRole('button', { name: '保存' }).click()
    await dlg.waitFor({ state: 'hidden' })
    await types.getByText('启用 2 / 2 个').waitFor()
    expect(await types.locator('[data-type]').evaluateAll((cards) => cards.map((c) => c.getAttribute('data-type')))).toEqual(['苹果QQ', '安卓QQ'])

    await page.getByRole('button', { name: '新增大区' }).click()
    const editor = page.getByRole('dialog', { name: '新增游戏区服' })
    await editor.getByRole('textbox').first().fill('QQ区')
    await editor.getByRole('button', { name: '保存' }).click()
    await editor.waitFor({ state: 'hidden' })
    const region = page.locator('[data-node="QQ区"]')
    await region.hover()
    await region.getByRole('button', { name: '在QQ区下新增服务器' }).click()
    await editor.getByRole('textbox').first().fill('一区')
    await editor.getByRole('button', { name: '保存' }).click()
    await editor.waitFor({ state: 'hidden' })
    await page.locator('.qc-srv-tree li li [data-node="一区"]').waitFor()
    await page.getByText('大区 1 个').waitFor()

    const stored = await page.evaluate(async () => (await (await fetch('/api/v1/game-servers')).json()) as { items: { gameId: string; name: string; code: string; parentId: string; id: string }[] })
    const mine = stored.items.filter((s) => s.gameId === created.id)
    const qq = mine.find((s) => s.name === 'QQ区')!
    expect(mine.map((s) => [s.name, s.code, s.parentId === qq.id]).sort()).toEqual([['QQ区', 'QQQ', false], ['一区', 'YQ', true]])

    // editing a region with servers cannot move it under another region
    await region.hover()
    await region.getByRole('button', { name: '编辑QQ区' }).click()
    const edit = page.getByRole('dialog', { name: '编辑游戏区服' })
    expect(await edit.locator('.el-select').nth(1).locator('.el-select__wrapper').getAttribute('class')).toContain('is-disabled')
    await edit.getByRole('button', { name: '取消' }).click()

    const server = page.locator('[data-node="一区"]')
    await server.hover()
    await server.getByRole('button', { name: '删除一区' }).click()
    await page.getByText('确认删除「一区」？删除后所有租户都不再显示该区服').waitFor()
    await page.getByRole('button', { name: '确认删除' }).click()
    await page.getByText('区服已删除').waitFor()
    await server.waitFor({ state: 'detached' })
  })

  it('an operator holding only the catalogue view sees servers and account types read-only', async () => {
    await resetService()
    const page = await openAs(browser, 'ops', '/game-servers?gameId=g_wzry')
    await page.locator('[data-section="账号类型"] [data-type]').first().waitFor()
    await page.locator('[data-section="区服"] [data-node]').first().waitFor()
    for (const name of ['新增大区', '维护账号类型']) expect(await page.getByRole('button', { name }).count()).toBe(0)
    expect(await page.getByText('鼠标移到节点上显示新增、编辑、删除操作').count()).toBe(0)
    const status = await page.evaluate(async () => (await fetch('/api/v1/games/g_wzry', { method: 'PATCH', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ accountTypes: [] }) })).status)
    expect(status).toBe(403)
  })

  it('a tenant reads the catalogue without changing it, and manages its own dictionary', async () => {
    await resetService()
    const page = await openAs(browser, 'merchant', '/settings/dictionaries')
    const reads = await page.evaluate(async () => {
      const games = await fetch('/api/v1/games')
      const list = (await games.json()) as { items: { id: string }[] }
      const id = list.items[0]!.id
      const schema = await fetch(`/api/v1/games/${id}/attribute-form`)
      const post = await fetch('/api/v1/games', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name: '不该出现' }) })
      const group = await fetch(`/api/v1/games/${id}/attribute-groups`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name: 'x', sortOrder: 0, enabled: true }) })
      return [games.status, list.items.length > 0, schema.status, post.status, group.status]
    })
    expect(reads).toEqual([200, true, 200, 403, 403])
    // the operator's game screen is not the tenant's
    expect(await page.evaluate(() => document.body.textContent?.includes('新增游戏'))).toBe(false)

    await page.getByRole('tab', { name: '分发标签' }).click()
    await page.getByRole('button', { name: '新增分发标签' }).click()
    const editor = page.getByRole('dialog', { name: '新增分发标签' })
    await editor.getByRole('textbox').nth(0).fill('bad id!')
    await editor.getByRole('textbox').nth(1).fill('端到端标签')
    await editor.getByRole('button', { name: '保存' }).click()
    await editor.getByText('标识只能包含字母、数字、下划线和连字符，最多 64 位').waitFor()
    await editor.getByRole('textbox').nth(0).fill('e2e-tag')
    await editor.getByRole('button', { name: '保存' }).click()
    await editor.waitFor({ state: 'hidden' })
    const row = page.locator('.qc-table tr', { hasText: 'e2e-tag' })
    await row.getByText('端到端标签').waitFor()

    await row.getByRole('button', { name: '编辑' }).click()
    const edit = page.getByRole('dialog', { name: '编辑分发标签' })
    expect(await edit.getByRole('textbox').nth(0).isDisabled()).toBe(true)
    await edit.getByRole('textbox').nth(1).fill('改过的标签')
    await edit.getByRole('button', { name: '保存' }).click()
    await row.getByText('改过的标签').waitFor()

    await row.getByRole('button', { name: '更多操作 e2e-tag' }).click()
    await page.getByRole('menuitem', { name: '删除' }).click()
    await page.getByText('确认删除「改过的标签」？删除后将保留历史关联').waitFor()
    await page.getByRole('button', { name: '确认删除' }).click()
    await page.getByText('字典项已删除').waitFor()
    const left = await page.evaluate(async () => (await (await fetch('/api/v1/dictionary-items?type=distribution_tag&page=1&pageSize=100')).json()) as { items: { id: string; enabled: boolean }[] })
    expect(left.items.find((i) => i.id === 'e2e-tag')?.enabled ?? false).toBe(false)
  })
})
