import { readFile } from 'node:fs/promises'
import { describe, expect, it } from 'vitest'
import type { Page, Request } from 'playwright-core'
import { contentShown, settledPath, signInThroughApi, useBrowser } from './harness'
import { readWorkbook } from './inventory-xlsx'

const browser = useBrowser()

interface Row {
  id: string
  number: string
  version: number
  sellingPrice?: string
  notes?: string
  gameId: string
  gameName?: string
  status: string
  accountStatus: string
  createdBy?: string
}

async function open(user: string, address: string, watch?: (r: Request) => void): Promise<Page> {
  const page = await browser.newPage((ctx) => signInThroughApi(ctx, user))
  if (watch) page.on('request', watch)
  await page.goto(address)
  await contentShown(page, 10_000)
  return page
}

const table = (page: Page) => page.locator('[data-test=accounts-table]')
const rows = (page: Page) => table(page).locator('tr.qc-table__row')

async function listed(page: Page, query: Record<string, string>): Promise<{ items: Row[]; total: number } & Record<string, unknown>> {
  return page.evaluate(async (q) => {
    const res = await fetch(`/api/v1/game-accounts?${new URLSearchParams(q)}`)
    return res.json()
  }, query)
}

/** The query of every list request the page makes. */
function listRequests(): { seen: URLSearchParams[]; watch: (r: Request) => void } {
  const seen: URLSearchParams[] = []
  return {
    seen,
    watch: (r) => {
      const u = new URL(r.url())
      if (u.pathname === '/api/v1/game-accounts') seen.push(u.searchParams)
    },
  }
}

describe('the account inventory', () => {
  it('adopts filters from the address into the right tab and reduces the address', async () => {
    const { seen, watch } = listRequests()
    const page = await open('merchant', '/accounts?accountStatus=问题号&q=A0', watch)
    const url = await settledPath(page, /\/accounts\?tab=recovery$/)
    expect([...url.searchParams.keys()]).toEqual(['tab'])
    await expect.poll(() => seen.length).toBeGreaterThan(0)
    const last = seen[seen.length - 1]!
    expect(last.get('accountStatus')).toBe('问题号')
    expect(last.get('q')).toBe('A0')
    expect(last.get('view')).toBe('recovery')
    expect(last.get('sortBy')).toBe('acquiredAt')
    expect(page.getByRole('tab', { name: '回收管理' })).toBeTruthy()
    await expect.poll(() => page.locator('[data-test=filter-chip]').allTextContents()).toEqual(
      expect.arrayContaining([expect.stringContaining('搜索：A0'), expect.stringContaining('账号状态：问题号')]),
    )

    // states that all belong to manage open manage; one that does not opens recovery
    await page.goto('/accounts?statuses=待上架,已上架')
    await settledPath(page, /\/accounts\?tab=manage$/)
    await page.goto('/accounts?statuses=已售出')
    await settledPath(page, /\/accounts\?tab=recovery$/)
    await expect.poll(() => seen[seen.length - 1]!.get('statuses')).toBe('已售出')
  })

  it('the command box turns a typed range into both bounds and an attribute from the address filters by the game schema', async () => {
    const { seen, watch } = listRequests()
    const page = await open('merchant', '/accounts?tab=manage', watch)
    await rows(page).first().waitFor()
    const input = page.getByRole('combobox', { name: '搜索账号或输入条件' })
    await input.fill('100-500')
    const list = page.locator('[data-test=command-suggestions]')
    await expect.poll(() => list.getByRole('option').first().textContent()).toContain('报价 100 ~ 500')
    await input.press('Enter')
    await expect.poll(() => seen[seen.length - 1]!.get('maxPrice')).toBe('500')
    expect(seen[seen.length - 1]!.get('minPrice')).toBe('100')
    await expect.poll(() => page.locator('[data-test=filter-chip]').allTextContents()).toEqual([expect.stringContaining('报价：100 ~ 500')])
    const answer = await listed(page, Object.fromEntries(seen[seen.length - 1]!))
    for (const r of answer.items) expect(Number(r.sellingPrice)).toBeGreaterThanOrEqual(100)
    await input.fill('500-100')
    await expect.poll(() => list.getByRole('option').allTextContents()).toEqual([expect.stringContaining('标题含「500-100」')])

    // an option attribute of a demo game, chosen through the address
    const games = await page.evaluate(async () => ((await (await fetch('/api/v1/games')).json()) as { items: { id: string; name: string }[] }).items)
    let picked: { game: string; attr: string; label: string; option: string; optionLabel: string } | undefined
    for (const g of games) {
      const form = await page.evaluate(async (id) => (await fetch(`/api/v1/games/${id}/attribute-form`)).json(), g.id)
      const groupOn = (id: string) => !id || (form.groups as { id: string; enabled: boolean }[]).some((g) => g.id === id && g.enabled)
      const def = (form.definitions as { id: string; label: string; valueType: string; filterable: boolean; enabled: boolean; groupId: string }[]).find(
        (d) => d.filterable && d.enabled && (d.valueType === 'option' || d.valueType === 'option_list') && groupOn(d.groupId),
      )
      const opt = def && (form.options as { id: string; attributeId: string; label: string; category: string; enabled: boolean }[]).find((o) => o.attributeId === def.id && o.enabled)
      if (def && opt) {
        picked = { game: g.id, attr: def.id, label: def.label, option: opt.id, optionLabel: opt.category ? `${opt.category} / ${opt.label}` : opt.label }
        break
      }
    }
    expect(picked).toBeDefined()
    await page.goto(`/accounts?gameId=${picked!.game}&attribute.${picked!.attr}=${picked!.option}`)
    await settledPath(page, /\/accounts\?tab=manage$/)
    await expect.poll(() => seen[seen.length - 1]!.get(`attribute.${picked!.attr}`)).toBe(picked!.option)
    await expect.poll(() => page.locator('[data-test=filter-chip]').allTextContents()).toEqual(
      expect.arrayContaining([expect.stringContaining(`${picked!.label}：${picked!.optionLabel}`)]),
    )
  })

  it('state check boxes narrow the request and keep at least one state', async () => {
    const { seen, watch } = listRequests()
    const page = await open('merchant', '/accounts?tab=manage', watch)
    await rows(page).first().waitFor()
    const boxes = page.locator('[data-test=state-boxes]')
    await expect.poll(() => seen[seen.length - 1]?.get('statuses')).toBe('待上架,已上架')

    await boxes.getByText('已上架', { exact: true }).click()
    await expect.poll(() => seen[seen.length - 1]!.get('statuses')).toBe('待上架')
    // the rows of the narrower answer, once it has arrived (the old rows stay while it loads)
    const anyListed = async () =>
      (await rows(page).locator('td').evaluateAll((tds) => tds.map((t) => t.textContent ?? ''))).some((t) => t.startsWith('已上架'))
    await expect.poll(anyListed).toBe(false)

    const before = seen.length
    await boxes.getByText('待上架', { exact: true }).click()
    await expect.poll(() => page.getByText('至少保留一个状态').count()).toBeGreaterThan(0)
    await page.waitForTimeout(400)
    expect(seen.length).toBe(before)

    await boxes.getByText('全部', { exact: true }).click()
    await expect.poll(() => seen[seen.length - 1]!.get('statuses')).toBe('待上架,已上架')

    // a change made from the list reloads it once, with the same filters and from the first page
    const loads = seen.length
    const editable = rows(page).filter({ has: page.locator('button[data-test=note-cell]') }).first()
    const number = (await editable.locator('[data-test=row-number]').textContent())!.trim()
    const row = rows(page).filter({ hasText: number })
    await row.locator('[data-test=note-cell]').click()
    await row.getByLabel('账号备注').fill(`状态框测试 ${Date.now()}`)
    await row.getByLabel('账号备注').press('Enter')
    await expect.poll(() => seen.length).toBe(loads + 1)
    expect(seen[seen.length - 1]!.get('statuses')).toBe('待上架,已上架')
    expect(seen[seen.length - 1]!.get('page')).toBe('1')
  })

  it('re-prices two selected accounts and reports the result; notes are edited in place', async () => {
    const page = await open('merchant', '/accounts?tab=manage')
    await rows(page).first().waitFor()
    const first = await listed(page, { statuses: '待上架,已上架', page: '1', pageSize: '20' })
    const picked = first.items.slice(0, 2)
    for (const r of picked) await page.getByLabel(`选择${r.number}`).check()
    await expect.poll(() => page.getByText('已选 2 条').count()).toBe(1)
    await page.getByRole('button', { name: /批量操作/ }).click()
    await page.getByRole('menuitem', { name: '改价' }).click()
    const dialog = page.locator('[data-test=batch-dialog]')
    await dialog.getByText('批量改价').waitFor()
    await dialog.getByLabel('数值').fill('321.50')
    // someone else saves the second account meanwhile: its version moves on
    const bumped = await page.evaluate(async (r) => {
      const res = await fetch('/api/v1/game-accounts/batch', {
        method: 'PATCH',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ items: [{ id: r.id, version: r.version }], priceChange: { mode: 'add', value: '1' } }),
      })
      return ((await res.json()) as { items: { success: boolean }[] }).items[0]!.success
    }, picked[1]!)
    expect(bumped).toBe(true)
    await dialog.getByRole('button', { name: '执行批量修改' }).click()
    const result = dialog.locator('[data-test=batch-result]')
    await expect.poll(() => result.textContent()).toContain('成功 1 个，失败 1 个')
    expect(await result.locator('li').allTextContents()).toEqual([expect.stringMatching(new RegExp(`^${picked[1]!.number}：.+`))])
    await dialog.getByRole('button', { name: '完成' }).click()
    const after = await listed(page, { statuses: '待上架,已上架', page: '1', pageSize: '100' })
    expect(after.items.find((x) => x.id === picked[0]!.id)?.sellingPrice).toBe('321.50')
    expect(after.items.find((x) => x.id === picked[1]!.id)?.sellingPrice).not.toBe('321.50')
    // the table shows the new price after the reload, and the selection is gone
    await expect.poll(() => rows(page).filter({ hasText: picked[0]!.number }).textContent()).toContain('321.50')
    expect(await page.getByText('已选 0 条').count()).toBe(1)

    // a tag-scoped re-price without a tag sends nothing
    let patched = 0
    page.on('request', (r) => r.method() === 'PATCH' && r.url().includes('/game-accounts/batch') && patched++)
    await page.locator('[data-test=tag-reprice]').click()
    await dialog.getByLabel('数值').fill('10')
    await dialog.getByRole('button', { name: '执行批量修改' }).click()
    await expect.poll(() => dialog.getByRole('alert').textContent()).toBe('请选择分发标签')
    expect(patched).toBe(0)
    await dialog.getByRole('button', { name: '取消' }).click()
    await page.getByRole('button', { name: '放弃修改' }).click()

    // notes: Enter saves the trimmed text, unchanged text sends nothing
    const target = picked[0]!
    const row = rows(page).filter({ hasText: target.number })
    await row.locator('[data-test=note-cell]').click()
    const input = row.getByLabel('账号备注')
    await input.fill('  已和号主确认换绑  ')
    await input.press('Enter')
    await expect.poll(() => page.getByText('已保存备注').count()).toBeGreaterThan(0)
    await expect.poll(async () => (await listed(page, { q: target.number })).items[0]?.notes).toBe('已和号主确认换绑')
    await expect.poll(() => row.locator('[data-test=note-cell]').textContent()).toContain('已和号主确认换绑')
    let noteWrites = 0
    page.on('request', (r) => r.method() === 'PATCH' && r.url().endsWith(`/game-accounts/${target.id}`) && noteWrites++)
    await row.locator('[data-test=note-cell]').click()
    await row.getByLabel('账号备注').fill(' 已和号主确认换绑')
    await row.getByLabel('账号备注').press('Enter')
    await row.locator('[data-test=note-cell]').waitFor()
    expect(noteWrites).toBe(0)
  })

  it('exports the filtered stock as a workbook with one sheet per game and the totals on top', async () => {
    const page = await open('merchant', '/accounts?tab=manage')
    await rows(page).first().waitFor()
    await page.locator('[data-test=export-open]').click()
    const dialog = page.locator('[data-test=export-dialog]')
    await dialog.getByText('导出账号库存').waitFor()
    const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByRole('button', { name: '下载 Excel' }).click()])
    await expect.poll(() => page.getByText('已导出账号库存').count()).toBeGreaterThan(0)
    const sheets = readWorkbook(await readFile((await download.path())!))

    const all = await listed(page, { statuses: '待上架,已上架', page: '1', pageSize: '100' })
    expect(all.total).toBeLessThanOrEqual(100)
    const byGame = new Map<string, Row[]>()
    for (const r of all.items) byGame.set(r.gameName ?? r.gameId, [...(byGame.get(r.gameName ?? r.gameId) ?? []), r])
    expect(sheets.map((s) => s.name).sort()).toEqual([...byGame.keys()].sort())
    for (const s of sheets) {
      const mine = byGame.get(s.name)!
      const cells = Object.values(s.rows[0]!)
      expect(cells[0]).toBe(`汇总 · ${mine.length} 条`)
      const cents = mine.reduce((n, r) => n + Math.round(Number(r.sellingPrice || 0) * 100), 0)
      const at = cells.indexOf('总报价')
      expect(at).toBeGreaterThan(0)
      expect(cells[at + 1]).toBe(`¥${(cents / 100).toFixed(2)}`)
      expect(cells).toContain('总回收价')
      expect(s.rows[1]!.A).toBe(`账号库存 · ${s.name}`)
      expect(Object.values(s.rows[3]!)).toEqual(['库存编号', '游戏账号', '账号类型', '区服', '流转状态', '账号状态', '实名状态', '游戏属性', '回收价', '回收客服', '报价', '更新时间'])
      expect(s.rows.slice(4).map((r) => r.A).sort()).toEqual(mine.map((r) => r.number).sort())
    }
  })

  it('every column unticked still exports the stock numbers', async () => {
    const page = await open('merchant', '/accounts?tab=manage')
    await rows(page).first().waitFor()
    const fields: string[] = []
    page.on('request', (r) => r.url().includes('/game-accounts/export') && fields.push(new URL(r.url()).searchParams.get('fields') ?? ''))
    await page.locator('[data-test=export-open]').click()
    const dialog = page.locator('[data-test=export-dialog]')
    const ticked = dialog.locator('.el-checkbox.is-checked')
    while ((await ticked.count()) > 0) await ticked.first().click()
    const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByRole('button', { name: '下载 Excel' }).click()])
    expect(fields).toEqual(['none'])
    const sheets = readWorkbook(await readFile((await download.path())!))
    expect(Object.values(sheets[0]!.rows[3]!)).toEqual(['库存编号'])
  })

  it('copies a password with one reveal per unchanged account, and saves the current filters as a view', async () => {
    let reveals = 0
    const page = await browser.newPage(async (ctx) => {
      await ctx.grantPermissions(['clipboard-read', 'clipboard-write'])
      await signInThroughApi(ctx, 'merchant')
    })
    page.on('request', (r) => r.url().includes('/credentials/reveal') && reveals++)
    await page.goto('/accounts?tab=manage&q=A0')
    await contentShown(page, 10_000)
    await rows(page).first().waitFor()
    const copy = rows(page).locator('button:visible', { hasText: '复制密码' }).first()
    await copy.click()
    await expect.poll(() => page.getByText('已复制密码').count()).toBeGreaterThan(0)
    const first = await page.evaluate(() => navigator.clipboard.readText())
    expect(first.length).toBeGreaterThan(0)
    await copy.click()
    await page.waitForTimeout(300)
    expect(reveals).toBe(1)
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(first)

    const views = page.locator('[data-test=saved-views]')
    await views.getByRole('button', { name: '保存当前筛选' }).click()
    const box = page.locator('[data-test=view-name-dialog]')
    await box.getByLabel('名称').fill('  A0 开头 ')
    await box.getByRole('button', { name: '保存' }).click()
    await expect.poll(() => page.getByText('已保存常用筛选「A0 开头」').count()).toBeGreaterThan(0)
    const chip = views.getByRole('button', { name: 'A0 开头' })
    await expect.poll(() => chip.getAttribute('aria-pressed')).toBe('true')
    // stored on the service: a fresh page shows it, and clicking the active view clears the filters
    await page.reload()
    await rows(page).first().waitFor()
    await expect.poll(() => chip.getAttribute('aria-pressed')).toBe('true')
    await chip.click()
    await expect.poll(() => chip.getAttribute('aria-pressed')).toBe('false')
    expect(await page.locator('[data-test=filter-chip]').count()).toBe(0)
  })

  it('批量导入 opens the import dialog, badges carry the status icon and a bound phone copies', async () => {
    const page = await browser.newPage(async (ctx) => {
      await ctx.grantPermissions(['clipboard-read', 'clipboard-write'])
      await signInThroughApi(ctx, 'merchant')
    })
    await page.goto('/accounts?tab=manage')
    await contentShown(page, 10_000)
    await rows(page).first().waitFor()
    // the import opens its dialog and closes again without writing anything
    await page.locator('[data-test=import-open] button').first().click()
    await page.locator('[data-test=import-dialog]').waitFor()
    await page.locator('[data-test=import-cancel]').click()
    await page.locator('[data-test=import-dialog]').waitFor({ state: 'detached' })

    const icons = await table(page).locator('[data-test=flow-badge]').evaluateAll((els) =>
      els.map((e) => [e.textContent?.trim().slice(0, 3), e.querySelector('svg')?.getAttribute('data-icon')]),
    )
    expect(icons.length).toBeGreaterThan(0)
    for (const [status, icon] of icons) expect(icon).toBe(status === '待上架' ? 'up' : 'check')

    const phone = rows(page).locator('button', { hasText: /^\s*1\d{10}\s*$/ }).first()
    const number = (await phone.textContent())!.trim()
    await phone.click()
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(number)
  })

  it('an accountId reaching the open screen asks for that account’s detail', async () => {
    const asked: string[] = []
    const page = await open('merchant', '/accounts?tab=manage', (r) => {
      const u = new URL(r.url())
      if (u.pathname.startsWith('/api/v1/game-accounts/acc-')) asked.push(u.pathname)
    })
    await rows(page).first().waitFor()
    // as the saved-account notice's link does: the router moves while the screen stays alive
    await page.evaluate(() => {
      const app = (document.querySelector('#app') as unknown as { __vue_app__: { config: { globalProperties: { $router: { push(p: string): Promise<unknown> } } } } }).__vue_app__
      return app.config.globalProperties.$router.push('/accounts?tab=manage&accountId=acc-x')
    })
    // the detail opens for it and asks; an account that is gone is told, and the skeleton stays
    await page.locator('[data-test=account-detail]').waitFor()
    await page.locator('.el-message', { hasText: '账号不存在或已被删除' }).waitFor()
    expect(asked).toContain('/api/v1/game-accounts/acc-x')
    expect(await page.locator('[data-test=detail-skeleton]').count()).toBe(1)
  })

  it('sorting cycles back to the tab default; filters and hidden columns are kept under the per-user keys', async () => {
    const { seen, watch } = listRequests()
    const page = await open('merchant', '/accounts?tab=recovery', watch)
    await rows(page).first().waitFor()
    const header = table(page).locator('thead th', { hasText: '编号' }).first()
    const sort = () => [seen[seen.length - 1]!.get('sortBy'), seen[seen.length - 1]!.get('sortOrder')]
    await header.click()
    await expect.poll(sort).toEqual(['number', 'asc'])
    await header.click()
    await expect.poll(sort).toEqual(['number', 'desc'])
    await header.click()
    await expect.poll(sort).toEqual(['acquiredAt', null])

    await page.locator('[data-test=column-settings]').click()
    await page.locator('.qc-inv-columns').getByText('手机号', { exact: true }).click()
    await expect.poll(() => table(page).locator('thead').textContent()).not.toContain('手机号')
    // the column list lies over the state boxes until it is closed
    await page.locator('[data-test=column-settings]').click()
    await page.locator('.qc-inv-columns').waitFor({ state: 'hidden' })
    await page.locator('[data-test=state-boxes]').getByText('作废号', { exact: true }).click()
    const me = await page.evaluate(async () => (await (await fetch('/api/v1/auth/me')).json()) as Record<string, unknown>)
    const stored = await page.evaluate(() => Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])))
    const actor = String(me.actorId ?? me.userId ?? me.username)
    expect(JSON.parse(stored[`inventory-columns-v4-hidden:${actor}:recovery-orders`]!)).toEqual(['phone'])
    const filterKey = Object.keys(stored).find((k) => k.startsWith('account-filters:tenant:') && k.endsWith(':recovery'))
    expect(filterKey).toBeDefined()
    expect(JSON.parse(stored[filterKey!]!)).toEqual({ statuses: '待上架,已上架,出售中,作废号' })
  })

  it('views: a taken name warns of the overwrite before saving, a rename to it is refused, dragging reorders', async () => {
    const page = await open('merchant', '/accounts?tab=manage&realNameStatus=可二次')
    await rows(page).first().waitFor()
    const views = page.locator('[data-test=saved-views]')
    const box = page.locator('[data-test=view-name-dialog]')
    const name = box.getByLabel('名称')
    await views.getByRole('button', { name: '保存当前筛选' }).click()
    await expect.poll(() => name.inputValue()).toBe('实名状态：可二次')
    await name.fill('可二次')
    await box.getByRole('button', { name: '保存' }).click()
    await expect.poll(() => page.getByText('已保存常用筛选「可二次」').count()).toBeGreaterThan(0)

    await page.goto('/accounts?tab=manage&realNameStatus=包人脸')
    await rows(page).first().waitFor()
    await views.getByRole('button', { name: '保存当前筛选' }).click()
    await name.fill('包人脸')
    await box.getByRole('button', { name: '保存' }).click()
    await expect.poll(() => page.getByText('已保存常用筛选「包人脸」').count()).toBeGreaterThan(0)
    await views.getByRole('button', { name: '常用筛选菜单' }).click()
    await page.getByRole('menuitem', { name: '重命名' }).click()
    await name.fill('可二次')
    await expect.poll(() => box.getByRole('alert').textContent()).toContain('已有同名的常用筛选')
    await box.getByRole('button', { name: '保存' }).click()
    expect(await box.isVisible()).toBe(true)
    await box.getByRole('button', { name: '取消' }).click()
    await page.getByRole('button', { name: '放弃修改' }).click()

    // saving under the taken name says so while typing, then overwrites that view
    await views.getByRole('button', { name: '保存当前筛选' }).click()
    await name.fill('可二次')
    await expect.poll(() => box.getByRole('alert').textContent()).toContain('已有同名的常用筛选，保存后覆盖它的条件和表头列')
    await box.getByRole('button', { name: '保存' }).click()
    await expect.poll(() => page.getByText('已保存常用筛选「可二次」').count()).toBeGreaterThan(0)
    const stored = await page.evaluate(async () => (await (await fetch('/api/v1/navigation/account-views')).json()).views as { name: string; filters: Record<string, string> }[])
    expect(stored.filter((v) => v.name === '可二次').map((v) => v.filters.realNameStatus)).toEqual(['包人脸'])

    // dragging the first view onto the last moves it to the end
    const chips = views.locator('.qc-views__chip')
    const before = (await chips.allTextContents()).map((t) => t.replace('· 已修改', '').trim())
    expect(before.length).toBeGreaterThan(1)
    await chips.first().dragTo(chips.last())
    const after = [...before.slice(1), before[0]!]
    await expect.poll(async () => (await chips.allTextContents()).map((t) => t.replace('· 已修改', '').trim())).toEqual(after)
    const reordered = await page.evaluate(async () => (await (await fetch('/api/v1/navigation/account-views')).json()).views as { name: string; tab: string }[])
    expect(reordered.filter((v) => v.tab === 'manage').map((v) => v.name)).toEqual(after)
  })

  it('batch edit clears the distribution tag with 清空标签, sent as the empty string', async () => {
    const bodies: unknown[] = []
    const page = await open('merchant', '/accounts?tab=manage', (r) => {
      if (r.method() === 'PATCH' && r.url().includes('/game-accounts/batch')) bodies.push(r.postDataJSON())
    })
    await rows(page).first().waitFor()
    const first = await listed(page, { statuses: '待上架,已上架', page: '1', pageSize: '20' })
    await page.getByLabel(`选择${first.items[0]!.number}`).check()
    await page.getByRole('button', { name: /批量操作/ }).click()
    await page.getByRole('menuitem', { name: '批量修改' }).click()
    const dialog = page.locator('[data-test=batch-dialog]')
    await dialog.locator('.el-select').click()
    await page.getByRole('option', { name: '清空标签' }).click()
    await expect.poll(() => dialog.locator('.el-select').textContent()).toContain('清空标签')
    await dialog.getByRole('button', { name: '执行批量修改' }).click()
    await expect.poll(() => dialog.locator('[data-test=batch-result]').textContent()).toContain('成功 1 个')
    expect(bodies).toEqual([{ items: [{ id: first.items[0]!.id, version: first.items[0]!.version }], distributionTagId: '' }])
  })

  it('a user without account.cost sees no cost anywhere, the network answers included', async () => {
    const answers: string[] = []
    const page = await browser.newPage((ctx) => signInThroughApi(ctx, 'clerk'))
    page.on('response', async (r) => {
      if (new URL(r.url()).pathname.startsWith('/api/v1/game-accounts')) answers.push(await r.text())
    })
    await page.goto('/accounts')
    await contentShown(page, 10_000)
    await rows(page).first().waitFor()
    const headers = await table(page).locator('thead').textContent()
    expect(headers).toContain('报价')
    for (const cost of ['回收价', '利润', '预估毛利']) expect(headers).not.toContain(cost)
    const summary = await page.locator('[data-test=inventory-summary]').textContent()
    expect(summary).toContain('库存报价')
    expect(summary).not.toContain('库存回收价')
    expect(summary).not.toContain('预计毛利')
    expect(await page.locator('[data-test=margin]').count()).toBe(0)
    expect(await page.locator('[data-test=export-open]').count()).toBe(0)
    await page.locator('[data-test=column-settings]').click()
    expect(await page.locator('.qc-inv-columns').textContent()).not.toContain('回收价')
    await expect.poll(() => answers.length).toBeGreaterThan(0)
    for (const body of answers) for (const field of ['costPrice', 'totalCost', 'expectedProfit', '"profit"']) expect(body).not.toContain(field)

    // the merchant, on the same stock, does get them
    const merchant = await open('merchant', '/accounts')
    await rows(merchant).first().waitFor()
    expect(await table(merchant).locator('thead').textContent()).toContain('回收价')
    expect(await merchant.locator('[data-test=inventory-summary]').textContent()).toContain('库存回收价')
  })
})
