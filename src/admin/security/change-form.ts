// The password change form: the new password by its UTF-8 length, different from the current one, confirmed.
import { passwordLengthError } from '../users/password'

export interface ChangeForm {
  current: string
  next: string
  confirm: string
}

export const emptyChange = (): ChangeForm => ({ current: '', next: '', confirm: '' })

export function changeErrors(f: ChangeForm): Partial<Record<keyof ChangeForm, string>> {
  const e: Partial<Record<keyof ChangeForm, string>> = {}
  if (!f.current) e.current = '请输入当前密码'
  if (!f.next) e.next = '请输入新密码'
  else if (passwordLengthError(f.next)) e.next = passwordLengthError(f.next)!
  else if (f.next === f.current) e.next = '新密码不能与当前密码相同'
  if (!f.confirm) e.confirm = '请再次输入新密码'
  else if (f.confirm !== f.next) e.confirm = '两次输入的新密码不一致'
  return e
}
