// 报表推送 in Chromium: the operator puts a variable chip into the company's weekly template; the
// merchant switches the weekly report on for a role; once the service clock passes Monday's send
// time the role's member finds the report in the bell with its figures; a forced failure shows in
// the send log and 失败重发 makes it good.
import { afterEach, describe, expect, it } from 'vitest'
import { control, openAs, resetService, useBrowser } from './harness'

const browser = useBrowser()

const HOUR = 3600_000
/** The next Monday 09:05 in Beijing (UTC+8) after now. */
function nextMondayAfterNine(): string {
  const local = new Date(Date.now() + 8 * HOUR)
  const daysOn = ((8 - local.getUTCDay()) % 7) || 7
  const monday = Date.UTC(local.getUTCFullYear(), local.getUTCMonth(), local.getUTCDate() + daysOn, 9, 5)
  return new Date(monday - 8 * HOUR).toISOString()
}

afterEach(async () => {
  await control('clock', { now: null }).catch(() => undefined)
  await control('jobs', { paused: false }).catch(() => undefined)
})

describe('report subscriptions', () => {
  it('a template variable, a weekly report on schedule in the bell, and a failed sending sent again', async () => {
    await resetService()
    await control('jobs', { paused: true })

    // The operator adds "合计在库：{在库账号数}" to the end of the company weekly template.
    const op = await openAs(browser, 'operator', '/settings/reports')
    await op.getByRole('tab', { name: '报表模板' }).click()
    const weekly = op.locator('[data-test=report-templates] tr', { hasText: '周报' })
    await weekly.getByRole('button', { name: '编辑' }).click()
    const dialog = op.getByRole('dialog', { name: '租户周报模板' })
    const body = dialog.locator('[data-test=template-body]')
    await body.click()
    await op.keyboard.press('Control+End')
    await op.keyboard.press('Enter')
    await op.keyboard.type('合计在库：')
    await dialog.locator('[data-test=insert-variable-body]').click()
    await op.locator('.el-dropdown-menu__item:visible', { hasText: '在库账号数' }).first().click()
    await expect.poll(() => body.locator('.qc-var-chip').last().textContent()).toBe('在库账号数')
    await expect.poll(() => dialog.locator('.qc-template__preview').textContent()).toContain('合计在库：12')
    const saved = op.waitForResponse((r) => r.url().endsWith('/api/v1/saas/report-templates/tenant/weekly') && r.request().method() === 'PUT')
    await dialog.getByRole('button', { name: '保存' }).click()
    expect((await saved).status()).toBe(200)
    await op.getByText('周报模板已保存').waitFor()
    await weekly.getByText('已自定义').waitFor()

    // The merchant switches it on: without recipients the settings open with 开启 on.
    const m = await openAs(browser, 'merchant', '/settings/reports')
    const row = m.locator('[data-test=report-subscriptions] tr', { hasText: '周报' })
    await row.locator('.el-switch').click()
    const settings = m.getByRole('dialog', { name: '周报设置' })
    expect(await settings.getByRole('switch', { name: '开启' }).isChecked()).toBe(true)
    await settings.getByRole('button', { name: '保存' }).click()
    await settings.getByText('开启后至少选择一个接收角色或接收人').waitFor()
    await settings.locator('[data-test=report-roles]').click()
    await m.locator('.el-select-dropdown__item:visible', { hasText: '销售专员' }).first().click()
    await m.keyboard.press('Escape')
    await settings.getByRole('button', { name: '保存' }).click()
    await m.getByText('周报设置已保存').waitFor()
    await row.getByText('角色：销售专员').waitFor()
    expect(await row.getByRole('switch').isChecked()).toBe(true)

    // The figure the seller should read, as the service computes it now.
    const stock = await m.evaluate(async () => {
      const r = await fetch('/api/v1/report-subscriptions/weekly/preview')
      return /合计在库：(\d+)/.exec(((await r.json()) as { body: string }).body)?.[1]
    })
    expect(stock).toMatch(/^\d+$/)

    await control('clock', { now: nextMondayAfterNine() })
    const seller = await openAs(browser, 'seller', '/workbench')
    await seller.locator('[data-test=bell]').click()
    await seller.locator('[data-test=bell-panel]').getByRole('button', { name: '查看全部' }).click()
    const center = seller.locator('[data-test=notification-center]')
    const notice = center.locator('[data-notice-id]', { hasText: '周报' }).first()
    await notice.locator('button').first().click()
    await expect.poll(() => notice.locator('[data-test=notice-detail]').textContent()).toContain(`合计在库：${stock}`)
    expect(await notice.locator('[data-test=notice-detail]').textContent()).toContain('在库回收价：—')

    // A sending made to fail is in the log; 失败重发 makes it good (signed in again: the clock's move
    // outlasted the first session).
    await control('report-subscriptions/fail-next', { tenantId: 't_xinghe' })
    const m2 = await openAs(browser, 'merchant', '/settings/reports')
    await m2.locator('[data-test=report-subscriptions] tr', { hasText: '周报' }).getByRole('button', { name: '立即发送给接收人' }).click()
    await m2.getByText(/通知投递失败/).first().waitFor()
    await m2.getByRole('tab', { name: '发送日志' }).click()
    const failed = m2.locator('[data-test=report-logs] tr', { hasText: '立即发送' }).first()
    await failed.getByText('，已重试 3 次').waitFor()
    expect(await failed.textContent()).toContain('失败')
    await failed.getByRole('button', { name: '失败重发' }).click()
    await m2.getByText(/已按.+重发给 1 人/).waitFor()
    const resolved = m2.locator('[data-test=report-logs] tr', { hasText: '立即发送' }).first()
    await resolved.getByText('已补发').waitFor()
    expect(await resolved.getByRole('button', { name: '失败重发' }).count()).toBe(0)
    await m2.locator('[data-test=report-logs] tr', { hasText: '失败重发' }).first().getByText('成功').waitFor()
  })
})
