import { describe, expect, it, vi } from 'vitest'
import {
  batchSummary,
  createBatchOpener,
  initialBatchForm,
  initialRuleForm,
  priceRangeText,
  quotaState,
  ruleSummary,
  storeLine,
  validateBatchForm,
  validateRuleForm,
} from './pricing'

const scope = { gameNames: [] as string[], tagNames: [] as string[], minPrice: '', maxPrice: '', basis: 'stocked' as const, waitDays: '7' }

describe('summaries', () => {
  it.each([
    [['王者荣耀'], '王者荣耀'],
    [['王者荣耀', '和平精英', '原神'], '王者荣耀、和平精英、原神'],
    [['王者荣耀', '和平精英', '原神', '梦幻西游'], '王者荣耀、和平精英、原神等 4 个游戏'],
  ])('a rule names its games: %j', (gameNames, text) => {
    const s = ruleSummary({ ...scope, gameNames, runTime: '03:00', batchType: 'oldest', dailyLimit: '50', percent: '5', minProfitRate: '10' })
    expect(s).toBe(`每天 03:00 对${text}中系统入库时间满 7 天的已上架账号按最远批次取最多 50 个，各降 5%，不低于回收价 ×（1 + 10%）`.replace('系统入库时间', '入库时间'))
  })

  it('a batch without any choice covers all games; owners, tags and prices are named when chosen', () => {
    expect(batchSummary({ ...scope, ownerNames: [], batchType: 'oldest', amount: '20', minProfitRate: '' })).toBe(
      '立即对全部游戏中入库时间满 7 天的已上架账号按最远批次各减 ¥20，不低于回收价 ×（1 + 0%），今天已降过的不再降',
    )
    expect(
      batchSummary({
        ...scope,
        gameNames: ['原神'],
        ownerNames: ['王海', '李雪'],
        tagNames: ['清仓'],
        minPrice: '',
        maxPrice: '500',
        basis: 'renovated',
        waitDays: '',
        batchType: 'rolling',
        amount: '',
        minProfitRate: '5',
      }),
    ).toBe('立即对归属 王海、李雪 的原神中分发标签为 清仓、报价 0 ~ 500 元、翻新时间满 — 天的已上架账号按滚动批次各减 ¥—，不低于回收价 ×（1 + 5%），今天已降过的不再降')
    expect(ruleSummary({ ...scope, runTime: '', batchType: 'oldest', dailyLimit: '', percent: '', minProfitRate: '0' })).toContain('对所选游戏中')
  })

  it.each([
    ['', '', '不限'],
    ['100', '', '100 ~ 不限'],
    ['', '50', '0 ~ 50'],
    ['10', '20', '10 ~ 20'],
  ])('price range %s..%s', (min, max, text) => expect(priceRangeText(min, max)).toBe(text))

  it('a store line shows its error in place of the new quote', () => {
    expect(storeLine({ storeId: 's', storeName: '星河旗舰店', oldQuote: '100.00', newQuote: '95.00', error: '' })).toBe('星河旗舰店：100.00 → 95.00')
    expect(storeLine({ storeId: 's', storeName: '盼之店', oldQuote: null, newQuote: null, error: '平台拒绝' })).toBe('盼之店：— → 平台拒绝')
  })
})

describe('rule form', () => {
  const form = (patch: Partial<ReturnType<typeof initialRuleForm>>) => ({ ...initialRuleForm(), gameIds: ['g'], ...patch })
  it.each([
    [{ percent: '0.5' }, 'percent', '须在 1% 到 99% 之间'],
    [{ percent: '99.5' }, 'percent', '须在 1% 到 99% 之间'],
    [{ percent: '5.555' }, 'percent', '须为百分比，最多两位小数'],
    [{ minPrice: '100', maxPrice: '50' }, 'maxPrice', '最小金额不能大于最大金额'],
    [{ minPrice: '1.234' }, 'minPrice', '须为金额，最多两位小数'],
    [{ waitDays: '2' }, 'waitDays', '不得低于 3 天'],
    [{ waitDays: '366' }, 'waitDays', '最大 365'],
    [{ waitDays: '7.5' }, 'waitDays', '须为整数'],
    [{ dailyLimit: '0' }, 'dailyLimit', '最小 1'],
    [{ dailyLimit: '1001' }, 'dailyLimit', '最大 1000'],
    [{ runTime: '24:00' }, 'runTime', '格式为 HH:MM'],
    [{ minProfitRate: '-1' }, 'minProfitRate', '须为百分比，最多两位小数'],
    [{ gameIds: [] }, 'gameIds', '请选择游戏'],
  ])('%j is refused on %s', (patch, key, message) => {
    expect(validateRuleForm(form(patch))[key]).toBe(message)
  })
  it.each(['1', '99', '12.5'])('percent %s is accepted', (percent) => {
    expect(validateRuleForm(form({ percent }))).toEqual({})
  })
})

describe('batch form', () => {
  it.each([
    ['', '须为金额，最多两位小数'],
    ['0', '须大于 0'],
    ['1.999', '须为金额，最多两位小数'],
  ])('amount %j is refused', (amount, message) => expect(validateBatchForm({ ...initialBatchForm(), amount }).amount).toBe(message))
  it('a filled form passes', () => expect(validateBatchForm({ ...initialBatchForm(), amount: '20' })).toEqual({}))
})

describe('quota', () => {
  it('is used up at the limit', () => {
    expect(quotaState({ todayRuns: 2, dailyLimit: 3 })).toEqual({ badge: '今天已执行 2 / 3 次', usedUp: false, notice: '' })
    expect(quotaState({ todayRuns: 3, dailyLimit: 3 }).notice).toBe('为维持第三方平台稳定，每天最多执行 3 次，今天已用完，请明天再试')
  })

  it('opens one dialog however fast the presses, after the quota was read', async () => {
    let resolve: (q: number) => void = () => {}
    const read = vi.fn(() => new Promise<number>((r) => (resolve = r)))
    let open = false
    const opened = vi.fn(() => (open = true))
    const o = createBatchOpener(read, () => open, opened, () => {})
    const presses = [o.press(), o.press(), o.press()]
    expect(opened).not.toHaveBeenCalled()
    resolve(2)
    await Promise.all(presses)
    await o.press()
    expect(read).toHaveBeenCalledTimes(1)
    expect(opened).toHaveBeenCalledTimes(1)
    expect(opened).toHaveBeenCalledWith(2)
  })

  it('a failed read opens nothing and the next press reads again', async () => {
    const fail = vi.fn()
    const opened = vi.fn()
    const read = vi.fn().mockRejectedValueOnce(new Error('x')).mockResolvedValueOnce(1)
    const o = createBatchOpener(read, () => false, opened, fail)
    await o.press()
    expect(fail).toHaveBeenCalledTimes(1)
    expect(opened).not.toHaveBeenCalled()
    await o.press()
    expect(opened).toHaveBeenCalledWith(1)
  })
})
