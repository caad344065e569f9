// Service calls of account screenshots and phone uploads.
import { api, type RequestOptions } from '@/core/api'
import type { PreparedImage } from './screenshots/prepare'
import type { PhonePoll, PhoneUpload } from './screenshots/phone'

const seg = (id: string) => encodeURIComponent(id)
const shots = (accountId: string) => `/game-accounts/${seg(accountId)}/screenshots`

export function getScreenshotApi(accountId: string, screenshotId: string, options: RequestOptions = {}): Promise<PreparedImage> {
  return api.get<PreparedImage>(`${shots(accountId)}/${seg(screenshotId)}`, options)
}

export function addScreenshotApi(
  accountId: string,
  image: PreparedImage & { purpose: string },
  options: RequestOptions = {},
): Promise<{ id: string }> {
  return api.post<{ id: string }>(shots(accountId), { data: image.data, mimeType: image.mimeType, purpose: image.purpose }, options)
}

export function deleteScreenshotApi(accountId: string, screenshotId: string, options: RequestOptions = {}): Promise<unknown> {
  return api.delete(`${shots(accountId)}/${seg(screenshotId)}`, options)
}

/** `ids`: every screenshot id of the account, in the new order. */
export function orderScreenshotsApi(accountId: string, ids: string[], options: RequestOptions = {}): Promise<unknown> {
  return api.post(`${shots(accountId)}/order`, { ids }, options)
}

export function createPhoneUploadApi(label: string, purpose: string, options: RequestOptions = {}): Promise<PhoneUpload> {
  return api.post<PhoneUpload>('/phone-uploads', { label, purpose }, options)
}

/** `after`: how many images the caller already took; the answer holds the ones after that. */
export function pollPhoneUploadApi(id: string, after: number): Promise<PhonePoll> {
  return api.get<PhonePoll>(`/phone-uploads/${seg(id)}`, { ignoreToast: true, params: { after } })
}

export function deletePhoneUploadApi(id: string): Promise<unknown> {
  return api.delete(`/phone-uploads/${seg(id)}`, { ignoreToast: true })
}

const publicOptions: RequestOptions = { ignoreToast: true, suppressAuthExpired: true }

export function getPublicPhoneUploadApi(token: string): Promise<{ label: string; purpose: string }> {
  return api.get(`/public/phone-uploads/${seg(token)}`, publicOptions)
}

export function sendPublicPhoneImageApi(token: string, image: PreparedImage & { purpose: string }): Promise<unknown> {
  return api.post(
    `/public/phone-uploads/${seg(token)}`,
    { data: image.data, mimeType: image.mimeType, purpose: image.purpose },
    publicOptions,
  )
}
