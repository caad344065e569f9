// The store editor's logic: its starting values, the rules of its fields, what each save sends,
// and the save paths (including a retried import that must not make a second store).
import type {
  AccountType,
  Distribution,
  ImportedStore,
  PriceBand,
  RenovateWindow,
  SessionImportBody,
  Store,
  StoreBody,
} from '../types'

export const MAX_WINDOWS = 5
export const MAX_BANDS = 10
export const STORE_CHANNELS = ['pangxie', 'panzhi'] as const

export const defaultDistribution = (): Distribution => ({
  listDelayMinutes: 0,
  intervalSeconds: 3,
  pushEnabled: true,
  ratio: 100,
  markup: '0.00',
  priceRanges: [],
  renovateEnabled: false,
  renovateWindows: [{ start: '09:00', end: '22:00' }],
  renovateAfterDays: 7,
  renovateDailyLimit: 100,
  renovateGameIds: [],
})

export type LoginMethod = 'account' | 'session'

export interface StoreForm {
  channelCode: string
  accountType: AccountType
  storeName: string
  loginMethod: LoginMethod
  loginAccount: string
  password: string
  curl: string
  sellerPhone: string
  contactQq: string
  contactWechat: string
  subAccountId: string
  enabled: boolean
  notes: string
  distribution: Distribution
}

/** The store's values with its distribution merged over the defaults field by field; secrets start empty. */
export function initialStoreForm(store: Store | undefined, channelCode: string): StoreForm {
  const d = defaultDistribution()
  const saved = (store?.distribution ?? {}) as Partial<Distribution>
  const distribution: Distribution = { ...d }
  for (const key of Object.keys(d) as (keyof Distribution)[])
    if (saved[key] !== undefined && saved[key] !== null) (distribution as unknown as Record<string, unknown>)[key] = saved[key]
  distribution.priceRanges = distribution.priceRanges.map((b) => ({ ...b }))
  distribution.renovateWindows = distribution.renovateWindows.map((w) => ({ ...w }))
  distribution.renovateGameIds = [...distribution.renovateGameIds]
  return {
    channelCode: store?.channelCode ?? channelCode,
    accountType: store?.accountType ?? 'merchant',
    storeName: store?.storeName ?? '',
    loginMethod: 'account',
    loginAccount: '',
    password: '',
    curl: '',
    sellerPhone: store?.sellerPhone ?? '',
    contactQq: store?.contactQq ?? '',
    contactWechat: store?.contactWechat ?? '',
    subAccountId: store?.subAccountId ?? '',
    enabled: store?.enabled ?? true,
    notes: store?.notes ?? '',
    distribution,
  }
}

/** Only 螃蟹 knows the personal identity; a personal 螃蟹 store has no sub-account. */
export const isPersonal = (f: Pick<StoreForm, 'channelCode' | 'accountType'>): boolean =>
  f.channelCode === 'pangxie' && f.accountType === 'personal'

/** A new window starts where the last ends (unless that is 23:00 or later) and ends at 23:00. */
export function nextWindow(windows: readonly RenovateWindow[]): RenovateWindow {
  const last = windows[windows.length - 1]
  const start = last && TIME.test(last.end) && last.end < '23:00' ? last.end : '00:00'
  return { start, end: '23:00' }
}

/** A new band starts at the last band's maximum (or 0), with no maximum, ratio 100 and no markup. */
export function nextBand(bands: readonly PriceBand[]): PriceBand {
  const last = bands[bands.length - 1]
  return { min: last && last.max ? last.max : '0', max: '', ratio: 100, markup: '0' }
}

const TIME = /^([01]\d|2[0-3]):[0-5]\d$/
const MONEY = /^\d{1,8}(\.\d{1,2})?$/
const SIGNED_MONEY = /^-?\d{1,8}(\.\d{1,2})?$/
const chars = (s: string): number => [...s].length

function integer(v: unknown, min: number, max: number): string {
  if (typeof v !== 'number' || !Number.isInteger(v)) return '须为整数'
  if (v < min) return `最小 ${min}`
  if (v > max) return `最大 ${max}`
  return ''
}

export type FormErrors = Record<string, string>

/** Every rule of the editor; keys are field paths ("distribution.priceRanges.0.max"). */
export function validateStoreForm(f: StoreForm, adding: boolean): FormErrors {
  const e: FormErrors = {}
  const put = (key: string, message: string) => {
    if (message && !e[key]) e[key] = message
  }
  if (adding && !f.channelCode) put('channelCode', '请选择平台')
  if (chars(f.storeName.trim()) > 50) put('storeName', '最多 50 个字')
  if (chars(f.notes) > 1000) put('notes', '最多 1000 个字')
  const session = adding && f.loginMethod === 'session'
  if (chars(f.loginAccount.trim()) > 100) put('loginAccount', '最多 100 个字符')
  if (!session && chars(f.password) > 64) put('password', '最多 64 个字符')
  if (session && f.curl.length > 65536) put('curl', '内容过长')
  if (f.sellerPhone && !/^[0-9+-]{5,20}$/.test(f.sellerPhone)) put('sellerPhone', '只能包含数字、加号或短横线，5 到 20 位')
  if (f.contactQq && !/^[1-9]\d{4,11}$/.test(f.contactQq)) put('contactQq', '须为 5 到 12 位数字')
  if (f.contactWechat) {
    if (!/^[A-Za-z0-9_-]+$/.test(f.contactWechat)) put('contactWechat', '只能包含字母、数字、下划线或短横线')
    else if (f.contactWechat.length < 5 || f.contactWechat.length > 30) put('contactWechat', '5 到 30 位')
  }
  if (!isPersonal(f) && f.subAccountId && !/^[A-Za-z0-9_-]{1,64}$/.test(f.subAccountId))
    put('subAccountId', '只能包含字母、数字、下划线或短横线')

  const d = f.distribution
  const at = (k: string) => `distribution.${k}`
  put(at('listDelayMinutes'), integer(d.listDelayMinutes, 0, 1440))
  put(at('intervalSeconds'), integer(d.intervalSeconds, 0, 600))
  put(at('ratio'), integer(d.ratio, 1, 1000))
  if (!SIGNED_MONEY.test(String(d.markup).trim())) put(at('markup'), '须为金额，最多两位小数，可为负数')
  d.priceRanges.forEach((b, i) => {
    const k = (name: string) => at(`priceRanges.${i}.${name}`)
    const min = String(b.min).trim()
    const max = String(b.max ?? '').trim()
    if (!MONEY.test(min)) put(k('min'), '须为金额，最多两位小数')
    if (max && !MONEY.test(max)) put(k('max'), '须为金额，最多两位小数')
    else if (max && MONEY.test(min) && Number(max) <= Number(min)) put(k('max'), '须大于最小价格')
    put(k('ratio'), integer(b.ratio, 1, 1000))
    if (!SIGNED_MONEY.test(String(b.markup).trim())) put(k('markup'), '须为金额，最多两位小数，可为负数')
  })
  if (d.renovateWindows.length === 0) put(at('renovateWindows'), '至少一段')
  d.renovateWindows.forEach((w, i) => {
    const k = (name: string) => at(`renovateWindows.${i}.${name}`)
    if (!TIME.test(w.start)) put(k('start'), '格式为 HH:MM')
    if (!TIME.test(w.end)) put(k('end'), '格式为 HH:MM')
    else if (TIME.test(w.start) && w.end <= w.start) put(k('end'), '须晚于开始时间')
  })
  put(at('renovateAfterDays'), integer(d.renovateAfterDays, 1, 90))
  put(at('renovateDailyLimit'), integer(d.renovateDailyLimit, 0, 1000))
  return e
}

const identityOf = (f: StoreForm): AccountType => (f.channelCode === 'pangxie' ? f.accountType : 'merchant')

/** What create and update send; the login and password only when typed. */
export function storeBody(f: StoreForm, withCredentials = true): StoreBody {
  const d = f.distribution
  const body: StoreBody = {
    accountType: identityOf(f),
    channelCode: f.channelCode,
    contactQq: f.contactQq.trim(),
    contactWechat: f.contactWechat.trim(),
    distribution: {
      ...d,
      markup: String(d.markup).trim(),
      priceRanges: d.priceRanges.map((b) => ({ ...b, min: String(b.min).trim(), max: String(b.max ?? '').trim(), markup: String(b.markup).trim() })),
      renovateWindows: d.renovateWindows.map((w) => ({ ...w })),
      renovateGameIds: [...d.renovateGameIds],
    },
    enabled: f.enabled,
    notes: f.notes,
    sellerPhone: f.sellerPhone.trim(),
    storeName: f.storeName.trim(),
    subAccountId: isPersonal(f) ? '' : f.subAccountId.trim(),
  }
  if (withCredentials) {
    const login = f.loginAccount.trim()
    if (login) body.loginAccount = login
    if (f.password) body.password = f.password
  }
  return body
}

export function sessionImportBody(f: StoreForm, dryRun: boolean): SessionImportBody {
  return {
    accountType: identityOf(f),
    channelCode: f.channelCode,
    curl: f.curl,
    dryRun,
    loginAccount: f.loginAccount.trim(),
    storeName: f.storeName.trim(),
  }
}

export interface SaveDeps {
  create(body: StoreBody): Promise<Store>
  update(id: string, body: Partial<StoreBody>): Promise<Store>
  importSession(body: ReturnType<typeof sessionImportBody>): Promise<ImportedStore>
}

export type SaveOutcome =
  | { kind: 'updated' }
  | { kind: 'created'; store: Store }
  | { kind: 'imported'; message: string }

/**
 * Runs the save the dialog is in. `imported` carries the store an earlier import made when its
 * PATCH failed: "导入" then patches that store instead of importing a second one.
 */
export async function saveStore(
  f: StoreForm,
  editing: Store | undefined,
  deps: SaveDeps,
  imported: { id: string; name: string } | null,
  remember: (store: { id: string; name: string }) => void,
): Promise<SaveOutcome> {
  if (editing) {
    await deps.update(editing.id, storeBody(f))
    return { kind: 'updated' }
  }
  if (f.loginMethod === 'account') return { kind: 'created', store: await deps.create(storeBody(f)) }
  let target = imported
  if (!target) {
    const made = await deps.importSession(sessionImportBody(f, false))
    target = { id: made.id ?? '', name: made.storeName || made.channelName }
    remember(target)
  }
  await deps.update(target.id, storeBody(f, false))
  return { kind: 'imported', message: `已导入${target.name}，登录态有效` }
}

/** The placeholder of the login field: the saved login, else the platform's kind of login. */
export function loginPlaceholder(store: Store | undefined, channelCode: string): string {
  if (store?.loginAccountMasked) return `已保存 ${store.loginAccountMasked}，留空不修改`
  return channelCode === 'panzhi' ? '盼之登录手机号' : '螃蟹登录账号'
}

/** The platforms' web sites: the desktop build's setting, else the simulated platforms'. */
export const DEFAULT_SITES: Record<string, string> = {
  pangxie: 'https://www.pangxie.example',
  panzhi: 'https://www.panzhi.example',
}
export const curlPlaceholder = (site: string): string =>
  `curl '${site.replace(/\/$/, '')}/api/user/info' \\\n  -H 'Accept: application/json' \\\n  -H 'Cookie: sid=…'`
