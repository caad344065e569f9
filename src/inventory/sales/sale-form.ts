// The values of the sale dialog and the body each mode sends.
export interface SaleForm {
  salePrice: string
  orderNo: string
  paymentMethod: string
  buyerContact: string
  selectionCode: string
  orderNotes: string
  installment: boolean
  platformFee: string
  consignmentFee: string
  insured: boolean
  insurancePayer: string
  insuranceFee: string
}

const text = (v: unknown) => (v === null || v === undefined ? '' : String(v))

/** The form starts from the current sale's values. */
export function saleFormFrom(sale: Record<string, unknown> | null | undefined): SaleForm {
  const s = sale ?? {}
  return {
    salePrice: text(s.salePrice),
    orderNo: text(s.orderNo),
    paymentMethod: text(s.paymentMethod),
    buyerContact: text(s.buyerContact),
    selectionCode: text(s.selectionCode),
    orderNotes: text(s.orderNotes),
    installment: s.installment === true,
    platformFee: text(s.platformFee),
    consignmentFee: text(s.consignmentFee),
    insured: s.insured === true,
    insurancePayer: text(s.insurancePayer),
    insuranceFee: text(s.insuranceFee),
  }
}

export type SaleMode = 'sale-complete' | 'sale-update'

/**
 * The body of `sale-complete` and `sale-update`: insurance fields empty when not insured; an
 * unchanged price and order number of a completed sale are left out of an update.
 */
export function saleBody(mode: SaleMode, form: SaleForm, initial: SaleForm, completed: boolean): Record<string, unknown> {
  const body: Record<string, unknown> = {
    paymentMethod: form.paymentMethod.trim(),
    buyerContact: form.buyerContact.trim(),
    selectionCode: form.selectionCode.trim(),
    orderNotes: form.orderNotes,
    platformFee: form.platformFee.trim(),
    consignmentFee: form.consignmentFee.trim(),
    insured: form.insured,
    insurancePayer: form.insured ? form.insurancePayer : '',
    insuranceFee: form.insured ? form.insuranceFee.trim() : '',
  }
  if (mode === 'sale-complete') {
    body.salePrice = form.salePrice.trim()
    body.orderNo = form.orderNo.trim()
    body.installment = form.installment
  } else if (completed) {
    if (form.salePrice.trim() !== initial.salePrice.trim()) body.salePrice = form.salePrice.trim()
    if (form.orderNo.trim() !== initial.orderNo.trim()) body.orderNo = form.orderNo.trim()
  }
  return body
}

export const RECEIPT_TYPES = ['image/png', 'image/jpeg', 'image/webp']
export const RECEIPT_MAX_BYTES = 5_242_880
export const RECEIPT_REFUSED = '请选择不超过 5 MiB 的 PNG、JPEG 或 WebP 图片'
export const receiptAccepted = (f: { type: string; size: number }) => RECEIPT_TYPES.includes(f.type) && f.size <= RECEIPT_MAX_BYTES
