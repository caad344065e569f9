// The rule of every new password the administration screens set: 8 to 72 bytes of UTF-8, as the service counts.
const encoder = new TextEncoder()

export interface ResetForm {
  password: string
  confirm: string
}

/** The refusal of a new password by its UTF-8 length, or null. */
export function passwordLengthError(password: string): string | null {
  const bytes = encoder.encode(password).length
  return bytes < 8 || bytes > 72 ? '新密码需为8–72字节' : null
}

export function resetErrors(form: ResetForm): Partial<Record<keyof ResetForm, string>> {
  const errors: Partial<Record<keyof ResetForm, string>> = {}
  if (!form.password) errors.password = '请输入新密码'
  else if (passwordLengthError(form.password)) errors.password = passwordLengthError(form.password)!
  if (!form.confirm) errors.confirm = '请再次输入新密码'
  else if (form.confirm !== form.password) errors.confirm = '两次输入的新密码不一致'
  return errors
}
