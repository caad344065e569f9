import { describe, expect, it } from 'vitest'
import type { GameAccount, Listing } from '../types'
import {
  createDetailLoad,
  detailTitle,
  failureAttempts,
  headerActions,
  headerFigures,
  moreActions,
  publicText,
  saleLines,
  syncImagesNotice,
} from './detail'

const account = (over: Partial<GameAccount> = {}): GameAccount =>
  ({ id: 'a1', number: 'A00001', version: 1, gameId: 'g', status: '已上架', accountStatus: '正常', ...over }) as GameAccount

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

describe('the numbered detail load', () => {
  it('uses only the newest answer, and none after the dialog moved on', async () => {
    const answers = new Map<string, ReturnType<typeof deferred<string>>>()
    const load = createDetailLoad((id) => {
      const d = deferred<string>()
      answers.set(id, d)
      return d.promise
    })
    let shown = 'a'
    const first = load.load('a', (id) => id === shown)
    shown = 'b'
    const second = load.load('b', (id) => id === shown)
    answers.get('b')!.resolve('B')
    answers.get('a')!.resolve('A')
    expect(await first).toBeUndefined()
    expect(await second).toBe('B')

    const third = load.load('b', (id) => id === shown)
    load.invalidate() // closed meanwhile
    answers.get('b')!.resolve('B2')
    expect(await third).toBeUndefined()

    const failing = load.load('b', () => true)
    answers.get('b')!.reject(new Error('down'))
    expect(await failing).toBeUndefined()
  })
})

describe('the header', () => {
  it.each([
    ['the product title', account({ productTitle: '满皮肤' }), '王者', '满皮肤'],
    ['game and class', account({ accountTypeName: '安卓QQ', serverName: '华东 / 一区' }), '王者', '王者 安卓QQ · 华东 / 一区'],
    ['nothing known', account(), '', '账号详情'],
  ])('is titled by %s', (_w, a, game, title) => {
    expect(detailTitle(a, game)).toBe(title)
  })

  it.each([
    ['cost and price shown', true, ['costPrice', 'sellingPrice'], { costPrice: '80.00', sellingPrice: '100.00' }, ['回收价 ¥80.00', '报价 ¥100.00', '预估毛利 ¥20.00', '入库时间 未入库']],
    ['no cost key: no cost, no profit', false, ['costPrice', 'sellingPrice'], { costPrice: '80.00', sellingPrice: '100.00' }, ['报价 ¥100.00', '入库时间 未入库']],
    ['a price not set', true, ['costPrice', 'sellingPrice'], { costPrice: '80.00', sellingPrice: '' }, ['回收价 ¥80.00', '报价 —', '预估毛利 —', '入库时间 未入库']],
    ['the game hides the price', true, ['costPrice'], { costPrice: '80.00', sellingPrice: '100.00' }, ['回收价 ¥80.00', '入库时间 未入库']],
  ])('figures: %s', (_w, mayViewCost, shown, prices, expected) => {
    const figures = headerFigures(account(prices), { mayViewCost, shows: (f) => shown.includes(f) })
    expect(figures.map((f) => `${f.label} ${f.value}`)).toEqual(expected)
  })

  it('cannot confirm a sale while another listing waits for its withdrawal', () => {
    const selling = account({ status: '出售中', saleListingId: 's' })
    const sale: Listing = { id: 's', channelId: 'pangxie', sale: { salePrice: '10.00' } }
    const other: Listing = { id: 'o', channelId: 'panzhi', syncStatus: '上架中' }
    const all = () => true
    const pending = headerActions(selling, [sale, other], all)
    expect(pending.map((a) => a.key)).toEqual(['sale-cancel', 'sale-update', 'sale-complete'])
    expect(pending.at(-1)).toMatchObject({ disabled: true, tip: '请先在店铺上架里重试自动下架' })
    const withdrawn = headerActions(selling, [sale, { ...other, withdrawnAt: '2026-12-01T00:00:00Z' }], all)
    expect(withdrawn.at(-1)?.disabled).toBe(false)
    expect(headerActions(selling, [other], all)).toEqual([]) // no current sale
    expect(headerActions(selling, [sale, other], (k) => k !== 'account.sell')).toEqual([])
    expect(headerActions(account(), [], all).map((a) => a.key)).toEqual(['sell'])
  })

  it('offers the condition changes the account allows', () => {
    const all = () => true
    expect(moreActions(account(), all).map((a) => a.key)).toEqual(['mark-problem', 'void'])
    expect(moreActions(account({ accountStatus: '问题号' }), all).map((a) => a.key)).toEqual(['restore', 'void'])
    expect(moreActions(account({ accountStatus: '作废号' }), all)).toEqual([])
  })
})

describe('a listing card\'s texts', () => {
  it('writes the sale with its fees, refunds and cancellation', () => {
    const lines = saleLines({
      salePrice: '888.00',
      priceStatus: '待确认',
      orderNo: 'SO1',
      installment: false,
      platformFee: '44.40',
      insured: true,
      insuranceFee: '20.00',
      refunds: [{ amount: '10.00', reason: '少皮肤', returned: false }],
      canceledAt: undefined,
    })
    expect(lines[0]).toMatch(/^平台标价 ¥888\.00 · 订单号 SO1 · 不分期 · 转为售中 /)
    expect(lines[1]).toBe('交易费用：平台佣金 ¥44.40 · 包赔 ¥20.00 承担方待确认')
    expect(lines[2]).toBe('退款 ¥10.00 · 少皮肤')
  })

  it('lists failed attempts newest first', () => {
    const attempts = failureAttempts({ attempt: 2, message: 'b', history: [{ attempt: 1, message: 'a' }, { attempt: 3, message: 'c' }] })
    expect(attempts.map((a) => a.message)).toEqual(['c', 'b', 'a'])
    expect(failureAttempts(null)).toEqual([])
  })

  it.each([
    [{ total: 3, saved: 1, failed: 2 }, 'warning', '新保存 1 张，2 张下载失败', true],
    [{ total: 3, saved: 0, failed: 3, message: '超时' }, 'warning', '新保存 0 张，3 张下载失败：超时', false],
    [{ total: 2, saved: 2, failed: 0 }, 'success', '已同步 2 张上架图', true],
    [{ total: 2, saved: 0, failed: 0 }, 'success', '上架图已是最新', false],
    [{ total: 0 }, 'warning', '平台暂无上架图，商品上架后平台截图完成才会生成', false],
  ])('tells of fetched images %o', (answer, tone, text, reload) => {
    expect(syncImagesNotice(answer)).toEqual({ tone, text, reload })
  })
})

describe('the public product text', () => {
  it('joins the non-empty lines of title, description and attributes', () => {
    expect(
      publicText({
        productTitle: '好号',
        productDescription: '',
        attributes: [
          { label: '段位', displayValue: '王者', unit: '' },
          { label: '皮肤', displayValue: 120, unit: '个' },
          { label: '英雄', displayValue: ['李白', '貂蝉'] },
          { label: '标签', displayValue: [] },
          { label: '可改绑', displayValue: true },
        ],
      }),
    ).toBe('好号\n段位：王者\n皮肤：120个\n英雄：李白、貂蝉\n标签：无选项\n可改绑：是')
    expect(publicText({})).toBe('')
  })
})
