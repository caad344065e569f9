// The company brand at the left of the header.
import type { CompanyCard } from '@/core/identity/types'

export interface BrandDetail {
  label: string
  value: string
}

export function brandName(company: CompanyCard | undefined, productName: string): string {
  return company?.shortName || company?.name || productName
}

export function brandLogo(company: CompanyCard | undefined, productLogo: string): string {
  return company?.logo || productLogo
}

/** The card's detail lines, only those with a value. */
export function brandDetails(company: CompanyCard): BrandDetail[] {
  const rows: BrandDetail[] = [
    { label: '公司简称', value: company.shortName },
    { label: '联系人', value: company.contact },
    { label: '联系电话', value: company.phone },
    { label: '地址', value: company.address },
  ]
  return rows.filter((r) => r.value.trim() !== '')
}
