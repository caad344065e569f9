// The inventory table's columns; cost columns exist only for holders of account.cost.
import { h, type VNodeChild } from 'vue'
import './inventory.css'
import type { TableColumn } from '@/core/components'
import { formatDateTime, localDay } from '@/core/format'
import type { GameAccount } from '../types'
import { daysSince } from './clock'
import { expectedProfit, margin, overpaid } from './money'

export const FLOW_TONES: Record<string, string> = { 待上架: 'blue', 已上架: 'green', 出售中: 'orange', 已售出: 'purple', 售后中: 'pink' }
export const CONDITION_TONES: Record<string, string> = { 正常: 'green', 问题号: 'yellow', 作废号: 'grey' }
export const STATE_TONES: Record<string, string> = { ...FLOW_TONES, 问题号: 'yellow', 作废号: 'grey' }

export function channelTone(state: string): string {
  if (['下架失败', '重新上架失败', '导入失败', '审核被拒', '待下架', '已退回', '推送失败', '已删除'].includes(state)) return 'red'
  if (['审核通过', '上架中', '出售中', '已售出'].includes(state)) return 'green'
  if (state === '已撤下') return 'grey'
  return 'blue'
}

export const recoveryTone = (s: string | undefined) => (s === '回收中' ? 'yellow' : s === '已退还' ? 'grey' : 'green')

export const COST_COLUMNS = ['profit', 'expectedProfit', 'costPrice', 'recoveryPaid', 'recoveryPayable', 'recoveryOverpaid']
export const RECOVERY_COLUMNS = ['recovery', 'recoverySettle', 'recoveryPaid', 'recoveryPayable', 'recoveryOverpaid']
export const SORTABLE = ['number', 'status', 'accountStatus', 'realNameStatus', 'updatedAt', 'createdAt', 'acquiredAt']

const DASH = '—'
/** A neutral game-pad glyph for games whose icon is missing or fails to load. */
export const GENERIC_GAME_ICON =
  'data:image/svg+xml;utf8,' +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect width="24" height="24" rx="5" fill="#eef0f4"/><path d="M7 10h4M9 8v4M15 9.5h.01M17 11.5h.01" stroke="#8a94a6" stroke-width="1.6" stroke-linecap="round"/><rect x="4" y="6.5" width="16" height="11" rx="4" fill="none" stroke="#8a94a6" stroke-width="1.4"/></svg>',
  )
const text = (v: unknown) => (v === undefined || v === null || v === '' ? DASH : String(v))
/** Text that may not fit its column: whole in the tooltip. */
const clipped = (value: string) => (value === DASH ? DASH : h('span', { title: value }, value))
export const badge = (label: string, tone: string, title?: string) =>
  h('span', { class: `qc-inv-badge qc-inv-tone--${tone}`, title }, label)

export interface ColumnContext {
  tab: string
  mayViewCost: boolean
  now: number
  name: (kind: 'employees' | 'dictionary-items' | 'games', id: string | undefined) => string
  gameIcon: (gameId: string) => string
  serverPath: (row: GameAccount) => string
  platformName: (id: string) => string
}

export const COLUMN_TITLES: [string, string, number][] = [
  ['number', '编号', 160],
  ['game', '游戏', 140],
  ['account', '账号', 170],
  ['accountType', '账号类型', 110],
  ['server', '区服', 110],
  ['recovery', '回收单', 90],
  ['recoverySettle', '回收结算', 160],
  ['recoveryPaid', '回收已结', 100],
  ['recoveryPayable', '回收应结', 110],
  ['recoveryOverpaid', '回收多结', 100],
  ['status', '流转状态', 110],
  ['phone', '手机号', 130],
  ['rebindCooldown', '换绑CD', 170],
  ['accountStatus', '账号状态', 90],
  ['statusReason', '问题号 / 作废原因', 200],
  ['realNameStatus', '实名状态', 100],
  ['sellingPrice', '报价', 160],
  ['costPrice', '回收价', 100],
  ['salePrice', '出售价', 100],
  ['orderNo', '订单号', 170],
  ['saleChannel', '销售平台', 100],
  ['refund', '退款', 90],
  ['profit', '利润', 100],
  ['employee', '回收客服', 100],
  ['recoveryChannel', '收号渠道', 120],
  ['acquiredAt', '入库时间', 150],
  ['updatedAt', '更新时间', 150],
  ['createdAt', '创建时间', 150],
  ['tags', '分发标签', 120],
  ['accountTags', '账号标签', 150],
  ['channels', '店铺', 200],
  ['cover', '商品首图', 90],
  ['dataStatus', '数据来源 / 整理', 200],
  ['notes', '账号备注', 150],
  ['stockAge', '库龄（天）', 150],
  ['listedDays', '在架天数', 150],
  ['expectedProfit', '预估毛利', 150],
]

/** The columns this user may have on this tab, in display order. */
export function offeredColumnKeys(tab: string, mayViewCost: boolean): string[] {
  return COLUMN_TITLES.map(([k]) => k).filter(
    (k) => (mayViewCost || !COST_COLUMNS.includes(k)) && (tab === 'recovery' || !RECOVERY_COLUMNS.includes(k)),
  )
}

export function onSaleFraction(a: GameAccount): { n: number; t: number } | null {
  if (a.status !== '已上架' || !a.channelStates?.length) return null
  const t = a.channelStates.length
  const n = a.channelStates.filter((c) => c.state === '上架中' || c.state === '交易中').length
  return n < t ? { n, t } : null
}

function cell(key: string, a: GameAccount, ctx: ColumnContext): VNodeChild {
  switch (key) {
    case 'game':
      return h('span', { class: 'qc-inv-game' }, [
        h('img', {
          class: 'qc-inv-game__icon',
          src: ctx.gameIcon(a.gameId) || GENERIC_GAME_ICON,
          alt: '',
          onError: (e: Event) => {
            const img = e.target as HTMLImageElement
            if (img.src !== GENERIC_GAME_ICON) img.src = GENERIC_GAME_ICON
          },
        }),
        a.gameName || ctx.name('games', a.gameId),
      ])
    case 'accountType':
      if (a.accountTypeName) return clipped(a.accountTypeName)
      if (a.serverName) return DASH
      return clipped(ctx.serverPath(a) || DASH)
    case 'server':
      return clipped(text(a.serverName))
    case 'recovery':
      return badge(a.recoveryStatus || '已完成', recoveryTone(a.recoveryStatus))
    case 'recoveryPaid':
      return text(a.recoveryOrder?.paidAmount)
    case 'recoveryPayable':
      return a.recoveryOrder?.payableAmount || '待补回收价'
    case 'recoveryOverpaid':
      return a.recoverySettleStatus === '超额结算'
        ? h('span', { class: 'qc-inv-tone--pink' }, overpaid(a.recoveryOrder?.paidAmount, a.recoveryOrder?.payableAmount) ?? DASH)
        : DASH
    case 'rebindCooldown':
      if ((a.rebindCooldownDays ?? 0) > 0) {
        const md = localDay(a.rebindCooldownUntil).slice(5)
        return h('span', { class: 'qc-inv-tone--orange' }, `剩 ${a.rebindCooldownDays} 天 · ${md} 到期`)
      }
      return a.rebindAt ? '无CD' : DASH
    case 'accountStatus': {
      const reason = a.accountStatus === '问题号' ? a.problemReason : a.accountStatus === '作废号' ? a.voidReason : undefined
      return h('span', { class: `qc-inv-dot-text qc-inv-tone--${CONDITION_TONES[a.accountStatus] ?? 'muted'}`, title: reason || undefined }, [
        h('i', { class: 'qc-inv-dot' }),
        a.accountStatus,
      ])
    }
    case 'statusReason':
      return clipped(text(a.accountStatus === '问题号' ? a.problemReason : a.accountStatus === '作废号' ? a.voidReason : ''))
    case 'realNameStatus':
      return text(a.realNameStatus)
    case 'costPrice':
      if (a.syncSource && !a.costPrice) return '待补（平台同步）'
      return text(a.costPrice)
    case 'salePrice':
      return a.sale ? a.sale.salePrice || '待确认' : DASH
    case 'saleChannel':
      return text(a.sale?.channelName)
    case 'refund':
      return a.sale?.refundedAmount ? h('span', { class: 'qc-inv-tone--red' }, a.sale.refundedAmount) : DASH
    case 'profit': {
      const p = a.sale?.profit
      return p ? h('span', { class: p.startsWith('-') ? 'qc-inv-tone--red' : '' }, p) : DASH
    }
    case 'employee':
      return a.recoveryEmployeeId ? ctx.name('employees', a.recoveryEmployeeId) : DASH
    case 'recoveryChannel':
      return a.recoveryChannelId ? ctx.name('dictionary-items', a.recoveryChannelId) : DASH
    case 'acquiredAt':
    case 'updatedAt':
    case 'createdAt':
      return formatDateTime(a[key])
    case 'tags':
      return a.distributionTagId ? ctx.name('dictionary-items', a.distributionTagId) : DASH
    case 'accountTags':
      return a.tagIds?.length ? h('span', a.tagIds.map((t) => badge(ctx.name('dictionary-items', t), 'blue'))) : DASH
    case 'channels':
      if (a.channelStates?.length)
        return h(
          'span',
          { class: 'qc-inv-badges' },
          a.channelStates.map((c) => {
            const price = c.platformPrice || c.listingPrice
            const label = `${c.channelName || ctx.platformName(c.channelId)} · ${c.state}${price ? ` · ¥${price}` : ''}`
            return badge(label, channelTone(c.state), c.reason || undefined)
          }),
        )
      return a.listingChannelIds?.length ? a.listingChannelIds.map(ctx.platformName).join('、') : DASH
    case 'stockAge': {
      const d = daysSince(a.acquiredAt, ctx.now) ?? daysSince(a.stockedAt, ctx.now)
      return d === undefined ? DASH : String(d)
    }
    case 'listedDays': {
      const d = a.status === '已上架' ? daysSince(a.listedAt, ctx.now) : undefined
      return d === undefined ? DASH : String(d)
    }
    case 'expectedProfit': {
      const p = expectedProfit(a.sellingPrice, a.costPrice)
      return p === undefined ? DASH : h('span', { class: p.startsWith('-') ? 'qc-inv-tone--red' : '' }, p)
    }
    default:
      return text((a as unknown as Record<string, unknown>)[key])
  }
}

/** Cells rendered by the screen's own slots (copying, editors, images, badges with popovers). */
export const SLOT_COLUMNS = ['number', 'account', 'status', 'phone', 'recoverySettle', 'sellingPrice', 'orderNo', 'cover', 'dataStatus', 'notes']

export function buildColumns(ctx: ColumnContext, hidden: Set<string>): TableColumn<GameAccount>[] {
  const offered = new Set(offeredColumnKeys(ctx.tab, ctx.mayViewCost))
  const cols: TableColumn<GameAccount>[] = []
  for (const [key, title, width] of COLUMN_TITLES) {
    if (!offered.has(key) || hidden.has(key)) continue
    const col: TableColumn<GameAccount> = { key, title, minWidth: width }
    if (key === 'number' || key === 'game') {
      col.width = width
      col.fixed = 'left'
    }
    if (SORTABLE.includes(key)) col.sorter = true
    if (!SLOT_COLUMNS.includes(key)) col.customRender = ({ row }) => cell(key, row, ctx)
    cols.push(col)
  }
  cols.push({ key: 'actions', title: '操作', width: 190, fixed: 'right' })
  return cols
}

export { margin, DASH }
