// What the global entry says after a save: one account can be opened from the notice.

export interface SavedNotice {
  message: string
  /** The address "查看" opens, for users who may see the inventory. */
  viewPath?: string
}

export function savedNotice(ids: readonly string[], canView: boolean): SavedNotice | null {
  if (ids.length === 0) return null
  if (ids.length > 1) return { message: `已保存 ${ids.length} 个账号` }
  return canView ? { message: '已保存账号', viewPath: `/accounts?accountId=${encodeURIComponent(ids[0]!)}` } : { message: '已保存账号' }
}
