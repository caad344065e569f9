// The filter fields of the inventory list, built from the catalogue, the platforms and the chosen game's schema.
import type { CascaderNode, FilterOption, FilterSchemaItem } from '@/core/components'
import type { CatalogRecord } from '@/core/reference-lists'
import type { AttributeSchema, DictionaryType, Game, GameServer } from '@/catalogue/types'
import { resolveFieldSetting } from '@/catalogue'
import type { Platform } from '../types'

export const CHANNEL_STATES = ['待审核', '待发布', '导入成功', '导入失败', '审核通过', '审核被拒', '待下架', '下架失败', '已撤下', '出售中', '已售出', '已退回']

export interface SchemaContext {
  can: (key: string) => boolean
  isAdmin: boolean
  /** Own actor id, else username: the value of "租户" in the creator filter. */
  self: string
  games: Game[]
  servers: GameServer[]
  employees: CatalogRecord[]
  dictionary: CatalogRecord[]
  platforms: Platform[]
  gameId?: string
  attributes?: AttributeSchema | null
  /** Offered on the dictionary selects to users who may see the dictionary. */
  onManageDictionary?: (type: DictionaryType) => void
}

const opts = (pairs: [string, string][]): FilterOption[] => pairs.map(([value, label]) => ({ value, label }))
const same = (values: string[]): FilterOption[] => values.map((v) => ({ value: v, label: v }))
const nameOf = (r: CatalogRecord) => String(r.displayName || r.name || r.label || r.id)

export const platformCode = (p: Platform) => p.code || p.id

function dictionaryOptions(ctx: SchemaContext, type: string): FilterOption[] {
  return ctx.dictionary.filter((d) => d.type === type && d.enabled !== false && !d.deleted).map((d) => ({ value: String(d.id), label: nameOf(d) }))
}

export function gameTree(games: Game[]): CascaderNode[] {
  return games
    .filter((g) => g.enabled)
    .map((g) => ({
      label: g.name,
      value: g.id,
      field: 'gameId',
      children: (g.accountTypes ?? []).filter((t) => t.enabled).map((t) => ({ label: t.name, value: t.code, field: 'accountType' })),
    }))
}

export function serverOptions(servers: GameServer[], gameId: string): FilterOption[] {
  const own = servers.filter((s) => s.gameId === gameId && s.enabled)
  const out: FilterOption[] = []
  for (const top of own.filter((s) => !s.parentId)) {
    if (top.selectable !== false) out.push({ value: top.id, label: top.name })
    for (const child of own.filter((s) => s.parentId === top.id && s.selectable !== false)) {
      out.push({ value: child.id, label: `${top.name} / ${child.name}` })
    }
  }
  return out
}

export function attributeItems(schema: AttributeSchema): FilterSchemaItem[] {
  const groups = new Map(schema.groups.map((g) => [g.id, g]))
  const items: FilterSchemaItem[] = []
  const defs = [...schema.definitions].sort((a, b) => a.sortOrder - b.sortOrder)
  for (const d of defs) {
    if (!d.enabled || !d.filterable || d.valueType === 'datetime' || d.valueType === 'image') continue
    if (d.groupId && groups.get(d.groupId)?.enabled === false) continue
    const key = `attribute.${d.id}`
    if (d.valueType === 'boolean') {
      items.push({ type: 'select', field: key, label: d.label, more: true, options: opts([['true', '是'], ['false', '否']]) })
    } else if (d.valueType === 'option' || d.valueType === 'option_list') {
      const options = schema.options
        .filter((o) => o.attributeId === d.id && o.enabled)
        .sort((a, b) => a.sortOrder - b.sortOrder)
        .map((o) => ({ value: o.id, label: o.category ? `${o.category} / ${o.label}` : o.label }))
      items.push({ type: 'select', field: key, label: d.label, more: true, options })
    } else if (d.valueType === 'number') {
      const min = d.rules?.min ?? 0
      const max = d.rules?.max
      if (d.rules?.integer && max !== undefined && max - min + 1 <= 20 && max >= min) {
        const options: FilterOption[] = []
        for (let n = min; n <= max; n++) options.push({ value: String(n), label: `Lv.${n}` })
        items.push({ type: 'select', field: key, label: d.label, more: true, options })
      } else {
        items.push({
          type: 'number-range',
          fields: [`attributeMin.${d.id}`, `attributeMax.${d.id}`],
          label: d.label,
          more: true,
          min: 0,
          placeholder: { start: '最低', end: '最高' },
        })
      }
    } else {
      items.push({ type: 'input', field: key, label: d.label, more: true, placeholder: `请输入${d.label}` })
    }
  }
  return items
}

function range(label: string, min: string, max: string, message: string, more = false): FilterSchemaItem {
  return {
    type: 'number-range',
    fields: [min, max],
    label,
    min: 0,
    more,
    validation: (s) => {
      const a = Number(s[min])
      const b = Number(s[max])
      return s[min] === undefined || s[max] === undefined || s[min] === '' || s[max] === '' || a <= b || message
    },
  }
}

export function buildSchema(ctx: SchemaContext): FilterSchemaItem[] {
  const { can } = ctx
  const manage = (type: DictionaryType) =>
    can('dictionary-items.view') && ctx.onManageDictionary ? { label: '管理标签和渠道', onSelect: () => ctx.onManageDictionary!(type) } : undefined
  const vendors = [...new Set(ctx.games.map((g) => g.vendor).filter((v) => !!v))].sort((a, b) => a.localeCompare(b, 'zh-CN'))
  const game = ctx.games.find((g) => g.id === ctx.gameId)
  const servers = ctx.gameId ? serverOptions(ctx.servers, ctx.gameId) : []
  const showsRebind = game ? resolveFieldSetting(game, 'rebindAt').visible : ctx.games.some((g) => g.enabled && resolveFieldSetting(g, 'rebindAt').visible)
  const platforms = ctx.platforms.map((p) => ({ value: platformCode(p), label: p.name }))
  const employees = ctx.employees.filter((e) => e.enabled !== false).map((e) => ({ value: String(e.id), label: nameOf(e) }))

  const list: (FilterSchemaItem | false)[] = [
    { type: 'input', field: 'q', fixed: true, label: '搜索', placeholder: '搜索编号、手机号、UID、账号、标题或外部编号' },
    { type: 'cascader', fields: ['gameId', 'accountType'], label: '游戏', options: gameTree(ctx.games) },
    !!ctx.gameId && servers.length > 0 && { type: 'select', field: 'serverId', label: '区服', options: servers, dependsOn: 'gameId' },
    { type: 'select', field: 'vendor', label: '所属厂商', options: same(vendors) },
    { type: 'select', field: 'accountStatus', label: '账号状态', options: same(['正常', '问题号', '作废号']) },
    { type: 'select', field: 'realNameStatus', label: '实名状态', options: same(['可二次', '不可二次', '包人脸']) },
    showsRebind && { type: 'select', field: 'rebindCooldown', label: '换绑CD', options: opts([['active', 'CD 期内'], ['none', '无CD']]) },
    range('报价', 'minPrice', 'maxPrice', '最低报价不可大于最高报价'),
    can('account.cost') && range('回收价', 'minCost', 'maxCost', '最低回收价不可大于最高回收价', true),
    range('出售价', 'minSalePrice', 'maxSalePrice', '最低出售价不可大于最高出售价', true),
    { type: 'date-range', fields: ['createdFrom', 'createdTo'], label: '创建时间' },
    {
      type: 'select',
      field: 'createdBy',
      label: '创建人',
      more: true,
      options: ctx.isAdmin ? [{ value: ctx.self, label: '租户' }, ...employees] : employees,
    },
    { type: 'select', field: 'hasScreenshot', label: '有无截图', more: true, options: opts([['1', '有截图'], ['0', '无截图']]) },
    { type: 'select', field: 'hasPhone', label: '有无绑定手机', more: true, options: opts([['1', '有绑定手机'], ['0', '无绑定手机']]) },
    { type: 'select', field: 'recoveryStatus', label: '回收单', more: true, options: same(['回收中', '已完成', '已退还']) },
    { type: 'select', field: 'recoveryEmployeeId', label: '回收客服', more: true, options: employees },
    { type: 'select', field: 'recoveryChannelId', label: '收号渠道', more: true, options: dictionaryOptions(ctx, 'recovery_channel'), action: manage('recovery_channel') },
    { type: 'select', field: 'tagId', label: '账号标签', more: true, options: dictionaryOptions(ctx, 'account_tag'), action: manage('account_tag') },
    { type: 'select', field: 'distributionTagId', label: '分发标签', more: true, options: dictionaryOptions(ctx, 'distribution_tag'), action: manage('distribution_tag') },
    { type: 'select', field: 'listingChannelId', label: '上架店铺', options: platforms },
    { type: 'select', field: 'channelState', label: '店铺状态', options: same(CHANNEL_STATES) },
    { type: 'input', field: 'codes', label: '平台商品编号', placeholder: '可粘贴多个编号，空格、逗号或换行分隔，精确匹配' },
    { type: 'select', field: 'codeChannel', label: '编号所属平台', more: true, options: platforms },
    { type: 'select', field: 'reviewResult', label: '审核结果', more: true, options: same(['审核通过', '审核被拒']) },
    {
      type: 'select',
      field: 'dataIssue',
      label: '数据完整性',
      more: true,
      options: opts([
        ...(can('account.cost') ? ([['cost-missing', '回收价缺失']] as [string, string][]) : []),
        ['acquired-missing', '入库时间缺失'],
        ['organize', '有待整理事项'],
      ]),
    },
    { type: 'select', field: 'dataSource', label: '数据来源', more: true, options: opts([['manual', '本地录入'], ['sync', '交易平台同步'], ['cs', '客服系统']]) },
  ]
  const items = list.filter((x): x is FilterSchemaItem => !!x)
  if (ctx.gameId && ctx.attributes) items.push(...attributeItems(ctx.attributes))
  return items
}

/** Flattens the holder's nested state (dotted keys) back into the flat filter object. */
export { flattenValues } from '@/core/list'

/** Changing the game drops attribute filters, and account type and server carried over unchanged. */
export function afterGameChange(previous: Record<string, string>, next: Record<string, string>): Record<string, string> {
  if (previous.gameId === next.gameId) return next
  const out: Record<string, string> = {}
  for (const [k, v] of Object.entries(next)) {
    if (/^attribute(Min|Max)?\./.test(k)) continue
    if ((k === 'accountType' || k === 'serverId') && previous[k] === v) continue
    out[k] = v
  }
  return out
}
