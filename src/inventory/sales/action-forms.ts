// The form of each account action the generic action dialog collects: title, text and fields.
export type ActionFieldKind = 'text' | 'textarea' | 'select' | 'chips' | 'switch'
export interface ActionField {
  key: string
  label: string
  kind: ActionFieldKind
  required?: boolean
  max?: number
  help?: string
  /** options: a dictionary type, or fixed values */
  dictionary?: 'after_sale_reason' | 'sale_cancel_reason'
  options?: { value: string; label: string }[]
}
export interface ActionForm {
  title: string
  text: string
  fields: ActionField[]
}

const reason = (label: string, required = true, max = 500): ActionField => ({ key: 'reason', label, kind: 'textarea', required, max })

const FORMS = {
  'recovery-complete': { title: '完成回收', text: '回收单改为已完成，账号可以上架', fields: [] },
  'recovery-return': {
    title: '退还号主',
    text: '号退还给号主：回收单改为已退还，账号作废（原因「还号」），这个编码生命周期结束',
    fields: [reason('说明', false)],
  },
  'mark-problem': {
    title: '标记问题号',
    text: '账号转为问题号，不能上架和转为售中，已售出的也可标记。已上架的店铺会建成任务中心的下架任务：登录机在线立即执行，离线或店铺未登录排队等待，失败可在任务中心重试。处理后用「恢复正常」恢复',
    fields: [reason('问题号理由')],
  },
  restore: { title: '恢复正常', text: '填写原因，操作会保留在账号历史中', fields: [reason('操作原因', true, 0)] },
  void: {
    title: '作废账号',
    text: '账号转为作废号，退出有效库存且不可恢复、不能上架。已上架的店铺会建成任务中心的下架任务：登录机在线立即执行，离线或店铺未登录排队等待，失败可在任务中心重试',
    fields: [reason('作废理由')],
  },
  'void-restore': {
    title: '作废恢复',
    text: '只能恢复手动作废的号，恢复后为正常、待上架；售后联动、退还号主的作废不能恢复',
    fields: [reason('恢复原因', true, 0)],
  },
  'after-sale-open': {
    title: '转售后',
    text: '开一张售后单，账号转为售后中并记录售前状态。未成交的为回收售后，已售出的为销售售后。处理完或取消后按方案恢复',
    fields: [
      { key: 'reasonId', label: '售后原因', kind: 'select', required: true, dictionary: 'after_sale_reason' },
      { key: 'notes', label: '售后说明', kind: 'textarea', max: 1000 },
    ],
  },
  'sale-cancel': {
    title: '取消出售',
    text: '销售平台保持在售，账号回到已上架；因转为售中被自动下架的平台会建成任务中心的上架任务，用原商品重新上架：登录机在线立即执行，离线或店铺未登录排队等待，失败可在任务中心重试',
    fields: [
      { key: 'reasonId', label: '取消原因', kind: 'chips', required: true, dictionary: 'sale_cancel_reason' },
      { key: 'notes', label: '备注', kind: 'textarea', max: 500, help: '原因选「其他」时必填' },
    ],
  },
  'sale-revoke': {
    title: '撤销成交',
    text: '未结算、未退款时可撤销，销售单改为已取消',
    fields: [
      {
        key: 'target',
        label: '撤销后去向',
        kind: 'chips',
        required: true,
        options: [
          { value: 'selling', label: '回到出售中' },
          { value: 'relist', label: '重新上架' },
          { value: 'delist', label: '下架' },
          { value: 'recovery', label: '回收单' },
        ],
      },
      reason('撤销原因'),
    ],
  },
} satisfies Record<string, ActionForm>

export type GenericActionKey = keyof typeof FORMS
export const ACTION_FORMS: Record<GenericActionKey, ActionForm> = FORMS

export const GENERIC_ACTIONS = Object.keys(FORMS) as GenericActionKey[]

/** The first problem of the values, or null. `labelOf` names a dictionary choice. */
export function actionFormProblem(form: ActionForm, values: Record<string, unknown>, labelOf: (id: string) => string): string | null {
  for (const f of form.fields) {
    const v = values[f.key]
    const text = typeof v === 'string' ? v.trim() : ''
    if (f.required && f.kind !== 'switch' && !text) return f.kind === 'select' || f.kind === 'chips' ? `请选择${f.label}` : `请填写${f.label}`
    if (f.max && text.length > f.max) return `${f.label}最多 ${f.max} 个字`
  }
  if (form.title === '取消出售' && labelOf(String(values.reasonId ?? '')) === '其他' && !String(values.notes ?? '').trim())
    return '原因选「其他」时请填写备注'
  return null
}
