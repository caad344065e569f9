/** The one error of every service call. */
export class ApiError extends Error {
  override readonly name = 'ApiError'
  readonly status: number
  readonly code: string
  readonly requestId: string

  constructor(status: number, code: string, message: string, requestId = '') {
    super(message)
    this.status = status
    this.code = code
    this.requestId = requestId
  }
}

export const HTTP_ERROR = 'HTTP_ERROR'
export const CONNECTION_ERROR = 'CONNECTION_ERROR'
export const INVALID_RESPONSE = 'INVALID_RESPONSE'

export const CONNECTION_MESSAGE = '无法确认服务响应，请检查 API 服务与网络后重试'
export const HTTP_FAILURE_MESSAGE = '请求失败'

export function connectionError(): ApiError {
  return new ApiError(0, CONNECTION_ERROR, CONNECTION_MESSAGE)
}

export function invalidResponse(message: string): ApiError {
  return new ApiError(0, INVALID_RESPONSE, message)
}

export function isApiError(e: unknown): e is ApiError {
  return e instanceof ApiError
}

/** Builds the error of a non-2xx answer from whatever body came with it. */
export function errorFromResponse(status: number, body: unknown): ApiError {
  const b = body !== null && typeof body === 'object' && !Array.isArray(body) ? (body as Record<string, unknown>) : {}
  const str = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback)
  return new ApiError(status, str(b.code, HTTP_ERROR), str(b.message, HTTP_FAILURE_MESSAGE), str(b.requestId, ''))
}
