// Screenshot purposes: the slots in display order, the free custom section, and the groups the
// business fills in itself.
export type SlotPurpose = 'cover' | 'product_detail' | 'wallet' | 'payment' | 'identity' | 'pay_real_name' | 'internal'
export type EditablePurpose = SlotPurpose | 'game'
export type ReadonlyPurpose = 'attribute' | 'platform_profile' | 'sale_receipt'
export type ScreenshotPurpose = EditablePurpose | ReadonlyPurpose

export interface SlotInfo {
  purpose: SlotPurpose
  label: string
  single: boolean
  shape: 'wide' | 'tall'
}

export const SLOTS: readonly SlotInfo[] = [
  { purpose: 'cover', label: '首图', single: true, shape: 'wide' },
  { purpose: 'product_detail', label: '详情图', single: false, shape: 'wide' },
  { purpose: 'wallet', label: 'QQ钱包', single: true, shape: 'tall' },
  { purpose: 'payment', label: '付款截图', single: true, shape: 'tall' },
  { purpose: 'identity', label: '实名截图', single: true, shape: 'tall' },
  { purpose: 'pay_real_name', label: '支付实名', single: true, shape: 'tall' },
  { purpose: 'internal', label: '其他', single: false, shape: 'tall' },
]

export const CUSTOM_PURPOSE = 'game' as const
export const CUSTOM_LABEL = '自定义截图'

export const READONLY_GROUPS: readonly { purpose: ReadonlyPurpose; label: string; note: string }[] = [
  { purpose: 'attribute', label: '属性图片', note: '在游戏资料中维护' },
  { purpose: 'platform_profile', label: '平台资料截图', note: '业务流程生成，不可修改' },
  { purpose: 'sale_receipt', label: '收款截图', note: '业务流程生成，不可修改' },
]

/** Tile sizes in pixels, width × height. */
export const TILE = { wide: [192, 144], tall: [112, 144], custom: [160, 112] } as const

/** The phone page's choice of target, in its order. */
export const PHONE_TARGETS: readonly EditablePurpose[] = [CUSTOM_PURPOSE, ...SLOTS.map((s) => s.purpose)]

export function isEditablePurpose(p: unknown): p is EditablePurpose {
  return p === CUSTOM_PURPOSE || SLOTS.some((s) => s.purpose === p)
}

export function isSinglePurpose(p: string): boolean {
  return SLOTS.some((s) => s.purpose === p && s.single)
}

export function purposeLabel(p: string): string {
  if (p === CUSTOM_PURPOSE) return CUSTOM_LABEL
  return SLOTS.find((s) => s.purpose === p)?.label ?? READONLY_GROUPS.find((g) => g.purpose === p)?.label ?? p
}
