// The rule of every new password the administration screens set: 8 to 72 bytes of UTF-8, as the service counts.
const encoder = new TextEncoder()

export interface ResetForm {
  password: string
  confirm: string
}

export function resetErrors(form: ResetForm): Partial<Record<keyof ResetForm, string>> {
  const errors: Partial<Record<keyof ResetForm, string>> = {}
  const bytes = encoder.encode(form.password).length
  if (!form.password) errors.password = '请输入新密码'
  else if (bytes < 8 || bytes > 72) errors.password = '新密码需为8–72字节'
  if (!form.confirm) errors.confirm = '请再次输入新密码'
  else if (form.confirm !== form.password) errors.confirm = '两次输入的新密码不一致'
  return errors
}
