// Leaving a page with unsaved input asks first; the window's own unload is held back meanwhile.
// Signing out ("/login") always passes; while saving, leaving is refused.
import { onBeforeUnmount } from 'vue'
import { useRouter } from 'vue-router'
import { confirm } from '@/core/components'

export type LeaveDecision = 'pass' | 'refuse' | 'ask'

export function leaveDecision(from: string, to: string, own: string, dirty: boolean, saving: boolean): LeaveDecision {
  if (from !== own || to === own || to === '/login') return 'pass'
  if (saving) return 'refuse'
  return dirty ? 'ask' : 'pass'
}

export function useLeaveGuard(own: string, dirty: () => boolean, saving: () => boolean): void {
  const router = useRouter()
  const remove = router.beforeEach((to, from) => {
    const d = leaveDecision(from.path, to.path, own, dirty(), saving())
    if (d !== 'ask') return d === 'pass'
    return new Promise<boolean>((resolve) => {
      confirm({
        title: '离开当前页面？',
        content: '有未保存的修改，关闭或刷新页签会丢失这些修改',
        confirmText: '离开页面',
        cancelText: '继续编辑',
        onConfirm: () => resolve(true),
        onCancel: () => resolve(false),
      })
    })
  })
  const unload = (e: BeforeUnloadEvent) => {
    if (dirty()) e.preventDefault()
  }
  window.addEventListener('beforeunload', unload)
  onBeforeUnmount(() => {
    remove()
    window.removeEventListener('beforeunload', unload)
  })
}
