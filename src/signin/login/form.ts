export interface LoginForm {
  username: string
  password: string
  remember: boolean
}

/** The one message shown under the form: the account's error, else the password's. */
export function loginFormError(form: Pick<LoginForm, 'username' | 'password'>): string | null {
  if (!form.username.trim()) return '请输入登录账号'
  if (!form.password) return '请输入密码'
  return null
}
